// Text files read through the POSIX file calls.
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/error_reason.h"

bool read_text_file(const std::string& utf8_path, std::string& text, std::string& reason) {
    const int fd = open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = last_error_reason();
        return false;
    }
    std::string content;
    char buffer[4096];
    bool read_all = false;
    while (!read_all) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reason = last_error_reason();
            break;
        }
        if (content.size() + static_cast<size_t>(got) > TEXT_FILE_LIMIT) {
            reason = TEXT_FILE_TOO_LARGE;
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
        read_all = got == 0;
    }
    close(fd);
    if (read_all) {
        text = std::move(content);
    }
    return read_all;
}
