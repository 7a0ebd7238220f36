// Text files read through the POSIX file calls.
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error_reason.h"

// Opens the file, lends its descriptor to read_in_pieces for the loop, and closes it once that has
// returned, with the text or with a failure.
result<std::string, failure_reason> read_text_file(const std::string& utf8_path, size_t limit) {
    const int fd = open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure_reason{last_error_reason()};
    }
    result<std::string, failure_reason> text = read_in_pieces(
        [fd](char* buffer, size_t size) -> result<size_t, failure_reason> {
            for (;;) {
                const ssize_t got = read(fd, buffer, size);
                if (got >= 0) {
                    return static_cast<size_t>(got);
                }
                // A signal that came before any byte was read is no failure: the same read is
                // tried again.
                if (errno != EINTR) {
                    return failure_reason{last_error_reason()};
                }
            }
        },
        limit);
    close(fd);
    return text;
}
