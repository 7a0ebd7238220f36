// Image file access: opening, measuring and reading it as whole words.
#include "image/image_file.h"

#include <sys/stat.h>

#ifdef _WIN32
#include "platform/utf16.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads up to `n` bytes, repeating reads that a signal interrupted. Returns the count read (0 at
// the end of the file) or -1 on a read error.
long read_some(FILE* file, uint8_t* buffer, size_t n) {
    for (;;) {
        errno = 0;
        const size_t got = std::fread(buffer, 1, n, file);
        if (!std::ferror(file)) {
            return static_cast<long>(got);
        }
        if (errno != EINTR) {
            return -1;
        }
        std::clearerr(file);
        if (got > 0) {
            return static_cast<long>(got);
        }
    }
}

}  // namespace

#ifdef _WIN32

namespace {

bool is_regular_file(FILE* file) {
    struct _stat64 info;
    return _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

}  // namespace

image_file open_image_file(const char* path) {
    const std::wstring wide = utf16_of(path);
    struct _stat64 info;
    if (_wstat64(wide.c_str(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        return nullptr;
    }
    image_file file(_wfopen(wide.c_str(), L"rb"));
    // The path may have been replaced between the check and the opening.
    if (file != nullptr && !is_regular_file(file.get())) {
        return nullptr;
    }
    return file;
}

#else

// Opening a device can act on it (a serial port's control lines, a tape's rewind) and opening a
// FIFO waits for a writer, so only what is a regular file is opened at all; without blocking, and
// checked again once open, in case the path was replaced in between.
image_file open_image_file(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    image_file file;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file.reset(fdopen(fd, "rb"));
    }
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

#endif

bool image_length(FILE* file, uint64_t& size) {
#ifdef _WIN32
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return false;
    }
    const int64_t end = _ftelli64(file);
#else
    if (fseeko(file, 0, SEEK_END) != 0) {
        return false;
    }
    const int64_t end = ftello(file);
#endif
    if (end < 0) {
        return false;
    }
    size = static_cast<uint64_t>(end);
    return true;
}

long read_image_bytes(FILE* file, uint8_t* buffer, size_t n) {
    size_t total = 0;
    while (total < n) {
        const long got = read_some(file, buffer + total, n - total);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return static_cast<long>(total);
}

bool rewind_image(FILE* file) {
#ifdef _WIN32
    return _fseeki64(file, 0, SEEK_SET) == 0;
#else
    return fseeko(file, 0, SEEK_SET) == 0;
#endif
}

uint32_t image_words(uint64_t size) {
    return static_cast<uint32_t>((size + 3) >> 2);
}

int read_image_chunk(FILE* file, uint8_t* buffer) {
    size_t file_bytes = 0;
    return read_image_chunk(file, buffer, file_bytes);
}

int read_image_chunk(FILE* file, uint8_t* buffer, size_t& file_bytes) {
    file_bytes = 0;
    const long n = read_some(file, buffer, CHUNK_SIZE);
    if (n <= 0) {
        return static_cast<int>(n);
    }
    const auto count = static_cast<size_t>(n);
    return read_padded_words(file, count, buffer + count, &file_bytes);
}

int read_source_chunk(image_source& source, uint8_t* buffer) {
    if (source.file != nullptr) {
        const int words = read_image_chunk(source.file.get(), buffer);
        if (words == 0) {
            source.file.reset();
        }
        return words;
    }
    const size_t count = std::min(CHUNK_SIZE, source.length - source.offset);
    const uint8_t* from = source.chunk_at ? source.chunk_at(source.offset / CHUNK_SIZE)
                                          : source.bytes + source.offset;
    std::memcpy(buffer, from, count);
    source.offset += count;
    const size_t padded = (count + 3) / 4 * 4;
    std::memset(buffer + count, 0, padded - count);
    return static_cast<int>(padded / 4);
}

bool rewind_source(image_source& source) {
    if (source.file != nullptr) {
        return false;
    }
    source.offset = 0;
    return true;
}

int read_padded_words(FILE* file, size_t count, uint8_t* tail, size_t* file_bytes) {
    while (count % 4 != 0) {
        const size_t missing = 4 - count % 4;
        const long got = read_some(file, tail, missing);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            std::memset(tail, 0, missing);
            break;
        }
        count += static_cast<size_t>(got);
        tail += got;
    }
    if (file_bytes != nullptr) {
        *file_bytes = count;
    }
    return static_cast<int>((count + 3) / 4);
}
