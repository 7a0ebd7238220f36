// Appending through a Windows file handle, each record written at the end under a byte-range
// lock and flushed with FlushFileBuffers.
#include "platform/append_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/error_reason.h"
#include "platform/utf16.h"

struct append_file::handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {

// Writes at the end of the file are not atomic everywhere (wine finds the end and then writes
// there, and so may a network share), so writers take turns by locking this one byte, far beyond
// any log's end, where the lock keeps no reader or writer from the data.
constexpr DWORD TURN_OFFSET_HIGH = 0x40000000;

OVERLAPPED turn_byte() {
    OVERLAPPED range{};
    range.OffsetHigh = TURN_OFFSET_HIGH;
    return range;
}

}  // namespace

append_file::append_file(std::unique_ptr<handle> native) : handle_(std::move(native)) {}

append_file::~append_file() {
    CloseHandle(handle_->file);
}

std::unique_ptr<append_file> append_file::open(const std::string& utf8_path, std::string& reason) {
    // Without FILE_WRITE_DATA nothing written can land anywhere but at the end; locking a range
    // needs read access. The log may be renamed away meanwhile, as it may elsewhere.
    const HANDLE file = CreateFileW(utf16_of(utf8_path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = last_error_reason();
        return nullptr;
    }
    return std::unique_ptr<append_file>(new append_file(std::make_unique<handle>(handle{file})));
}

std::string append_file::append(std::string_view record) {
    const std::lock_guard<std::mutex> hold(lock_);
    // A file system without locks still gets the record at its end, only without taking turns.
    OVERLAPPED turn = turn_byte();
    const bool locked = LockFileEx(handle_->file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    std::string reason;
    size_t written = 0;
    while (reason.empty() && written < record.size()) {
        const DWORD length =
            static_cast<DWORD>(std::min<size_t>(record.size() - written, MAXDWORD));
        // Both offsets at 0xFFFFFFFF: at the file's end, wherever others have taken it.
        OVERLAPPED at_end{};
        at_end.Offset = MAXDWORD;
        at_end.OffsetHigh = MAXDWORD;
        DWORD wrote = 0;
        if (!WriteFile(handle_->file, record.data() + written, length, &wrote, &at_end)) {
            reason = last_error_reason();
        } else if (wrote == 0) {
            // Asking again would ask for ever.
            reason = "The file took no byte";
        } else {
            written += wrote;
        }
    }
    if (locked) {
        turn = turn_byte();
        UnlockFileEx(handle_->file, 0, 1, 0, &turn);
    }
    if (reason.empty() && !FlushFileBuffers(handle_->file)) {
        reason = last_error_reason();
    }
    return reason;
}
