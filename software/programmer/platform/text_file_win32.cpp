// Text files read through the Windows file calls, by their wide path.
#include "platform/text_file.h"

#include <windows.h>

#include "platform/error_reason.h"
#include "platform/utf16.h"

bool read_text_file(const std::string& utf8_path, std::string& text, std::string& reason,
                    size_t limit) {
    // Editors and other programs may hold the file open meanwhile.
    const HANDLE file = CreateFileW(utf16_of(utf8_path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = last_error_reason();
        return false;
    }
    const bool read_all = read_in_pieces(
        [file](char* buffer, size_t size, std::string& failure) -> long long {
            DWORD got = 0;
            if (!ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr)) {
                failure = last_error_reason();
                return -1;
            }
            return got;
        },
        text, reason, limit);
    CloseHandle(file);
    return read_all;
}
