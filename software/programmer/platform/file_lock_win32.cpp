// The bytes locked with LockFileEx, failing at once rather than waiting.
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/error_reason.h"
#include "platform/overlapped_win32.h"

lock_result try_lock_byte(native_file file, uint64_t offset) {
    OVERLAPPED range = overlapped_at(offset);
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
            return failure_reason{last_error_reason()};
    }
}

void unlock_byte(native_file file, uint64_t offset) {
    OVERLAPPED range = overlapped_at(offset);
    UnlockFileEx(file, 0, 1, 0, &range);
}
