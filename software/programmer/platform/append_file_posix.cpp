// Appending through a POSIX file opened with O_APPEND, flushed with fsync.
#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error_reason.h"

struct append_file::handle {
    int fd = -1;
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

}  // namespace

append_file::append_file(std::unique_ptr<handle> native) : handle_(std::move(native)) {}

append_file::~append_file() {
    close(handle_->fd);
}

std::unique_ptr<append_file> append_file::open(const std::string& utf8_path, std::string& reason) {
    int fd = -1;
    // Without waiting: a FIFO without a reader would hold the program before any board, where
    // nothing can stop it.
    do {
        fd =
            ::open(utf8_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = last_error_reason();
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    flush_folder_of(utf8_path);
    return std::unique_ptr<append_file>(new append_file(std::make_unique<handle>(handle{fd})));
}

std::string append_file::append(std::string_view record) {
    const std::lock_guard<std::mutex> hold(lock_);
    // With O_APPEND every write lands at the file's end, so a record that one write takes whole
    // never mixes with another program's; only a short write or a signal needs another.
    size_t written = 0;
    while (written < record.size()) {
        const ssize_t wrote = write(handle_->fd, record.data() + written, record.size() - written);
        if (wrote >= 0) {
            written += static_cast<size_t>(wrote);
        } else if (errno != EINTR) {
            return last_error_reason();
        }
    }
    while (fsync(handle_->fd) != 0) {
        if (errno != EINTR) {
            return last_error_reason();
        }
    }
    return {};
}
