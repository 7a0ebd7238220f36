// Regular files read through the Windows file calls, by their wide path.
#include "platform/regular_file.h"

#include <windows.h>

#include <memory>

#include "platform/error_reason.h"
#include "platform/utf16.h"

namespace {

// What the attributes say of a path before it is opened. A device name such as NUL is refused
// there with ERROR_BAD_DEV_TYPE: it names no file.
result<void, failure_reason> names_regular_file(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
        return failure_reason{GetLastError() == ERROR_BAD_DEV_TYPE ? NOT_A_REGULAR_FILE
                                                                   : last_error_reason()};
    }
    if ((attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return failure_reason{NOT_A_REGULAR_FILE};
    }
    return {};
}

result<void, failure_reason> read_pieces(HANDLE file,
                                         const std::function<void(std::string_view piece)>& take) {
    const std::unique_ptr<char[]> buffer(new char[REGULAR_FILE_PIECE]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.get(), static_cast<DWORD>(REGULAR_FILE_PIECE), &got, nullptr)) {
            return failure_reason{last_error_reason()};
        }
        if (got == 0) {
            return {};
        }
        take(std::string_view(buffer.get(), got));
    }
}

}  // namespace

result<void, failure_reason> read_regular_file(
    const std::string& utf8_path, const std::function<void(std::string_view piece)>& take) {
    const std::wstring path = utf16_of(utf8_path);
    if (result<void, failure_reason> named = names_regular_file(path); !named) {
        return named;
    }
    // A station may be appending to the log meanwhile, and the log may be renamed.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failure_reason{last_error_reason()};
    }
    // The path may have been replaced between the check and the opening.
    const result<void, failure_reason> read_all = GetFileType(file) != FILE_TYPE_DISK
                                                      ? failure_reason{NOT_A_REGULAR_FILE}
                                                      : read_pieces(file, take);
    CloseHandle(file);
    return read_all;
}
