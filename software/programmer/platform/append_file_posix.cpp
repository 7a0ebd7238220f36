// Appending through a POSIX file opened with O_APPEND, flushed with fsync, and known by its device
// and inode.
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error_reason.h"
#include "platform/shared_file.h"

struct append_file::handle {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;  // a file with an end to look at, not a device or a FIFO
};

namespace {

int open_retried(const std::string& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A file is opened for reading too, to see how it ends. Anything else is opened for writing
// alone, without waiting: a FIFO without a reader would hold the program before any board, where
// nothing can stop it, and one opened for reading too would have its reader in this program.
int open_for_records(const std::string& path) {
    struct stat found {};
    const bool other_kind = stat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode);
    int fd = open_retried(path, other_kind ? O_WRONLY : O_RDWR);
    if (fd < 0 && errno == EACCES && !other_kind) {
        // A file that this user may write but not read: its end is not looked at.
        fd = open_retried(path, O_WRONLY);
    }
    return fd;
}

}  // namespace

void append_file::close_handle::operator()(handle* native) const {
    close(native->fd);
    delete native;
}

result<append_file::handle_ptr, failure_reason> append_file::open_handle(
    const std::string& utf8_path) {
    const int fd = open_for_records(utf8_path);
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    struct stat opened {};
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || fstat(fd, &opened) != 0) {
        failure_reason refused{last_error_reason()};
        if (fd >= 0) {
            close(fd);
        }
        return refused;
    }
    keep_name_of(utf8_path);
    handle_ptr native(new handle{fd, opened.st_dev, opened.st_ino, S_ISREG(opened.st_mode)});
    return native;
}

bool append_file::at_path(const handle& native, const std::string& utf8_path) {
    struct stat named {};
    return stat(utf8_path.c_str(), &named) == 0 && named.st_dev == native.device &&
           named.st_ino == native.inode;
}

native_file append_file::native_of(const handle& native) {
    return native.fd;
}

bool append_file::has_end(const handle& native) {
    return native.regular;
}
