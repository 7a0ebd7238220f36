// The range locked with LockFileEx, failing at once rather than waiting.
#include "platform/file_lock.h"

#include <windows.h>

#include "platform/error_reason.h"

namespace {

// 2^62: far beyond any file's end, and the offset the Linux build locks too.
constexpr DWORD AGREED_OFFSET_HIGH = 0x40000000;

OVERLAPPED agreed_range() {
    OVERLAPPED range{};
    range.OffsetHigh = AGREED_OFFSET_HIGH;
    return range;
}

}  // namespace

lock_outcome file_lock::try_range(native_file file, std::string& reason) {
    OVERLAPPED range = agreed_range();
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

void file_lock::release_range(native_file file) {
    OVERLAPPED range = agreed_range();
    UnlockFileEx(file, 0, 1, 0, &range);
}
