// Text files read through the POSIX file calls.
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_reason.h"

bool read_text_file(const std::string& utf8_path, std::string& text, std::string& reason,
                    size_t limit) {
    const int fd = open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = last_error_reason();
        return false;
    }
    const bool read_all = read_in_pieces(
        [fd](char* buffer, size_t size, std::string& failure) -> long long {
            for (;;) {
                const ssize_t got = read(fd, buffer, size);
                if (got >= 0 || errno != EINTR) {
                    if (got < 0) {
                        failure = last_error_reason();
                    }
                    return got;
                }
            }
        },
        text, reason, limit);
    close(fd);
    return read_all;
}
