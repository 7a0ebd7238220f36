// The bytes locked with the open file description's locks of Linux.
#include "platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/error_reason.h"

namespace {

struct flock byte_at(uint64_t offset, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    return range;
}

}  // namespace

lock_result try_lock_byte(native_file file, uint64_t offset) {
    struct flock range = byte_at(offset, F_WRLCK);
    while (fcntl(file, F_OFD_SETLK, &range) != 0) {
        switch (errno) {
            case EINTR:
                continue;
            case EAGAIN:
            case EACCES:
                return lock_outcome::busy;
            // A kernel without such locks, or a file system that keeps none.
            case EINVAL:
            case EOPNOTSUPP:
            case ENOSYS:
                return lock_outcome::unsupported;
            default:
                return failure_reason{last_error_reason()};
        }
    }
    return lock_outcome::held;
}

void unlock_byte(native_file file, uint64_t offset) {
    struct flock range = byte_at(offset, F_UNLCK);
    fcntl(file, F_OFD_SETLK, &range);
}
