// Regular files read through the POSIX file calls.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/error_reason.h"

namespace {

// Reads up to `size` bytes, again after a signal: the count, 0 at the end, -1 on an error.
ssize_t read_some(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

}  // namespace

// Opening a device can act on it and opening a FIFO waits for a writer, so only what is a regular
// file is opened; without blocking, and checked again once open, in case the path was replaced.
result<void, failure_reason> read_regular_file(
    const std::string& utf8_path, const std::function<void(std::string_view piece)>& take) {
    struct stat info;
    if (stat(utf8_path.c_str(), &info) != 0) {
        return failure_reason{last_error_reason()};
    }
    if (!S_ISREG(info.st_mode)) {
        return failure_reason{NOT_A_REGULAR_FILE};
    }
    const int fd = open(utf8_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return failure_reason{last_error_reason()};
    }
    result<void, failure_reason> read_all;
    if (fstat(fd, &info) != 0) {
        read_all = failure_reason{last_error_reason()};
    } else if (!S_ISREG(info.st_mode)) {
        read_all = failure_reason{NOT_A_REGULAR_FILE};
    } else {
        const std::unique_ptr<char[]> buffer(new char[REGULAR_FILE_PIECE]);
        for (;;) {
            const ssize_t got = read_some(fd, buffer.get(), REGULAR_FILE_PIECE);
            if (got < 0) {
                read_all = failure_reason{last_error_reason()};
                break;
            }
            if (got == 0) {
                break;
            }
            take(std::string_view(buffer.get(), static_cast<size_t>(got)));
        }
    }
    close(fd);
    return read_all;
}
