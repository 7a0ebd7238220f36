// Appending through a POSIX file opened with O_APPEND, flushed with fsync, and known by its device
// and inode.
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error_reason.h"

struct append_file::handle {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool regular = false;  // a file with an end to look at, not a device or a FIFO
};

namespace {

// A new file's name survives a power cut only once its folder is flushed too. That is done at
// every opening, since whether this one created the file cannot be told. A folder that cannot be
// opened or flushed leaves the name to the file system; the journalling ones commit it with the
// file's first fsync.
void flush_folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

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

std::string write_whole(int fd, std::string_view bytes) {
    // With O_APPEND every write lands at the file's end; only a short write or a signal needs
    // another.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + written, bytes.size() - written);
        if (wrote >= 0) {
            written += static_cast<size_t>(wrote);
        } else if (errno != EINTR) {
            return last_error_reason();
        }
    }
    return {};
}

// Whether the file's last byte is anything but a line feed: false for an empty file, and for one
// that cannot be read.
bool ends_without_line_feed(int fd) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || now.st_size == 0) {
        return false;
    }
    char last = '\n';
    ssize_t got = -1;
    do {
        got = pread(fd, &last, 1, now.st_size - 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 && last != '\n';
}

}  // namespace

void append_file::close_handle::operator()(handle* native) const {
    close(native->fd);
    delete native;
}

append_file::handle_ptr append_file::open_handle(const std::string& utf8_path,
                                                 std::string& reason) {
    const int fd = open_for_records(utf8_path);
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    struct stat opened {};
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || fstat(fd, &opened) != 0) {
        reason = last_error_reason();
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    flush_folder_of(utf8_path);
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

std::string append_file::write_at_end(handle& native, std::string_view record) {
    if (native.regular && ends_without_line_feed(native.fd)) {
        // One write for both, so that the line feed never comes alone.
        return write_whole(native.fd, "\n" + std::string(record));
    }
    return write_whole(native.fd, record);
}

std::string append_file::flush(handle& native) {
    while (fsync(native.fd) != 0) {
        if (errno != EINTR) {
            return last_error_reason();
        }
    }
    return {};
}
