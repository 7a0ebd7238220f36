// Text files read through the Windows file calls, by their wide path.
#include "platform/text_file.h"

#include <windows.h>

#include "platform/error_reason.h"
#include "platform/utf16.h"

result<std::string, failure_reason> read_text_file(const std::string& utf8_path, size_t limit) {
    // Editors and other programs may hold the file open meanwhile.
    const HANDLE file = CreateFileW(utf16_of(utf8_path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failure_reason{last_error_reason()};
    }
    result<std::string, failure_reason> text = read_in_pieces(
        [file](char* buffer, size_t size) -> result<size_t, failure_reason> {
            DWORD got = 0;
            if (!ReadFile(file, buffer, static_cast<DWORD>(size), &got, nullptr)) {
                return failure_reason{last_error_reason()};
            }
            return size_t{got};
        },
        limit);
    CloseHandle(file);
    return text;
}
