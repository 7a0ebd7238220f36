// Text files read through the Windows file calls, by their wide path.
#include "platform/text_file.h"

#include <windows.h>

#include <utility>

#include "platform/error_reason.h"
#include "platform/utf16.h"

bool read_text_file(const std::string& utf8_path, std::string& text, std::string& reason) {
    // Editors and other programs may hold the file open meanwhile.
    const HANDLE file = CreateFileW(utf16_of(utf8_path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = last_error_reason();
        return false;
    }
    std::string content;
    char buffer[4096];
    bool read_all = false;
    while (!read_all) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            reason = last_error_reason();
            break;
        }
        if (content.size() + got > TEXT_FILE_LIMIT) {
            reason = TEXT_FILE_TOO_LARGE;
            break;
        }
        content.append(buffer, got);
        read_all = got == 0;
    }
    CloseHandle(file);
    if (read_all) {
        text = std::move(content);
    }
    return read_all;
}
