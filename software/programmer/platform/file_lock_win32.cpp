// The bytes locked with LockFileEx, failing at once rather than waiting.
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/error_reason.h"

namespace {

OVERLAPPED byte_at(uint64_t offset) {
    OVERLAPPED range{};
    range.Offset = static_cast<DWORD>(offset);
    range.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return range;
}

}  // namespace

lock_outcome try_lock_byte(native_file file, uint64_t offset, std::string& reason) {
    OVERLAPPED range = byte_at(offset);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        return lock_outcome::held;
    }
    switch (GetLastError()) {
        case ERROR_LOCK_VIOLATION:
            return lock_outcome::busy;
        // A file system or a share that keeps no locks.
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return lock_outcome::unsupported;
        default:
            reason = last_error_reason();
            return lock_outcome::failed;
    }
}

void unlock_byte(native_file file, uint64_t offset) {
    OVERLAPPED range = byte_at(offset);
    UnlockFileEx(file, 0, 1, 0, &range);
}
