// Records appended through POSIX descriptors opened with O_APPEND, and flushed with fsync.
#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/error_reason.h"

// Opens a shared file, appends whole records to it, reads ranges back and flushes it, all on one
// descriptor that the shared_file object closes. Appends go wherever the end is by then, while
// reads name their own offset and so disturb neither each other nor the writes. Calls that a
// signal interrupts are mostly made again; other failures come back as the reason errno gives,
// read before another call can change it.
result<void, failure_reason> write_whole(native_file fd, std::string_view bytes) {
    // With O_APPEND every write lands at the file's end; only a short write or a signal needs
    // another.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + written, bytes.size() - written);
        if (wrote >= 0) {
            written += static_cast<size_t>(wrote);
        } else if (errno != EINTR) {
            return failure_reason{last_error_reason()};
        }
    }
    return {};
}

bool ends_without_line_feed(native_file fd) {
    struct stat now {};
    // An empty file has no last byte: the offset below would be -1.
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

result<void, failure_reason> flush_to_disk(native_file file) {
    while (fsync(file) != 0) {
        if (errno != EINTR) {
            return failure_reason{last_error_reason()};
        }
    }
    return {};
}

void keep_name_of(const std::string& utf8_path) {
    const size_t slash = utf8_path.rfind('/');
    // "logs/a.log" gives "logs", "/a.log" gives "/", and a bare "a.log" gives the current folder.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : utf8_path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

result<std::unique_ptr<shared_file>, failure_reason> shared_file::open(
    const std::string& utf8_path) {
    // Without waiting, and refused unless regular: a FIFO would hold the program, a device has no
    // lines to read back.
    int fd = -1;
    do {
        fd = ::open(utf8_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    struct stat opened {};
    const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    failure_reason refused;
    // After a failed open, flags is -1 and the other calls are skipped, so errno still tells why
    // the open failed. O_NONBLOCK served only the opening and is cleared again.
    if (flags < 0 || fstat(fd, &opened) != 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refused.text = last_error_reason();
    } else if (!S_ISREG(opened.st_mode)) {
        refused.text = NOT_A_REGULAR_FILE;
    } else {
        keep_name_of(utf8_path);
        return std::unique_ptr<shared_file>(new shared_file(fd));
    }
    if (fd >= 0) {
        close(fd);
    }
    return refused;
}

shared_file::~shared_file() {
    close(file_);
}

result<std::string, failure_reason> shared_file::read_from(uint64_t offset, size_t most) const {
    // The buffer has its full size from the start and is cut to what came: 64 bytes asked for at
    // offset 90 of a 100-byte file end as 10.
    std::string bytes(most, '\0');
    size_t had = 0;
    while (had < most) {
        const ssize_t got =
            pread(file_, bytes.data() + had, most - had, static_cast<off_t>(offset + had));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure_reason{last_error_reason()};
        }
        if (got == 0) {
            break;
        }
        had += static_cast<size_t>(got);
    }
    bytes.resize(had);
    return bytes;
}
