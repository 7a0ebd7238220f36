// The range locked with the open file description's locks of Linux.
#include "platform/file_lock.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/error_reason.h"

namespace {

// 2^62: far beyond any file's end, and the offset the Windows build locks too.
constexpr off_t AGREED_OFFSET = off_t{1} << 62;

struct flock agreed_range(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = AGREED_OFFSET;
    range.l_len = 1;
    return range;
}

}  // namespace

lock_outcome file_lock::try_range(native_file file, std::string& reason) {
    struct flock range = agreed_range(F_WRLCK);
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
                reason = last_error_reason();
                return lock_outcome::failed;
        }
    }
    return lock_outcome::held;
}

void file_lock::release_range(native_file file) {
    struct flock range = agreed_range(F_UNLCK);
    fcntl(file, F_OFD_SETLK, &range);
}
