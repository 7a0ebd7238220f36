// Records appended through Windows file handles at the file's end, and flushed with
// FlushFileBuffers.
#include "platform/shared_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/error_reason.h"
#include "platform/overlapped_win32.h"
#include "platform/utf16.h"

result<void, failure_reason> write_whole(native_file file, std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const DWORD length = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, MAXDWORD));
        // Both offsets at 0xFFFFFFFF: at the file's end, wherever others have taken it.
        OVERLAPPED at_end{};
        at_end.Offset = MAXDWORD;
        at_end.OffsetHigh = MAXDWORD;
        DWORD wrote = 0;
        if (!WriteFile(file, bytes.data() + written, length, &wrote, &at_end)) {
            return failure_reason{last_error_reason()};
        }
        if (wrote == 0) {
            // Asking again would ask for ever.
            return failure_reason{"The file took no byte"};
        }
        written += wrote;
    }
    return {};
}

bool ends_without_line_feed(native_file file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0) {
        return false;
    }
    OVERLAPPED at_last = overlapped_at(static_cast<uint64_t>(size.QuadPart - 1));
    char last = '\n';
    DWORD got = 0;
    return ReadFile(file, &last, 1, &got, &at_last) && got == 1 && last != '\n';
}

result<void, failure_reason> flush_to_disk(native_file file) {
    if (!FlushFileBuffers(file)) {
        return failure_reason{last_error_reason()};
    }
    return {};
}

void keep_name_of(const std::string&) {}

result<std::unique_ptr<shared_file>, failure_reason> shared_file::open(
    const std::string& utf8_path) {
    // Without FILE_WRITE_DATA nothing written can land anywhere but at the end. Others may read
    // and append, but not rename or delete it: a journal that went away while a program used it
    // would let the next one start again from the first ID.
    const HANDLE file = CreateFileW(utf16_of(utf8_path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failure_reason{last_error_reason()};
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return failure_reason{NOT_A_REGULAR_FILE};
    }
    return std::unique_ptr<shared_file>(new shared_file(file));
}

shared_file::~shared_file() {
    CloseHandle(file_);
}

result<std::string, failure_reason> shared_file::read_from(uint64_t offset, size_t most) const {
    std::string bytes(most, '\0');
    size_t had = 0;
    while (had < most) {
        OVERLAPPED place = overlapped_at(offset + had);
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min<size_t>(most - had, DWORD{1} << 30));
        if (!ReadFile(file_, bytes.data() + had, piece, &got, &place)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            return failure_reason{last_error_reason()};
        }
        if (got == 0) {
            break;
        }
        had += got;
    }
    bytes.resize(had);
    return bytes;
}
