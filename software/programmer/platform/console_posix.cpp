// The output streams through the C library, under one lock so that texts of several boards never
// mix within a line. The terminal takes the UTF-8 bytes as they are.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/console.h"

namespace {

std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}

std::FILE* file_of(out_stream stream) {
    return stream == out_stream::output ? stdout : stderr;
}

// The error number of each stream's last failed write, guarded by the output lock.
int failures[2] = {0, 0};

int& failure_of(out_stream stream) {
    return failures[stream == out_stream::output ? 0 : 1];
}

bool terminal_size(winsize& size) {
    size = {};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
}

}  // namespace

bool console_write(out_stream stream, std::string_view text) {
    const std::lock_guard<std::mutex> hold(output_lock());
    if (stream == out_stream::error) {
        std::fflush(stdout);
    }
    std::FILE* file = file_of(stream);
    errno = 0;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    if (!written) {
        failure_of(stream) = errno != 0 ? errno : EIO;
        std::clearerr(file);
    }
    return written;
}

std::string console_failure(out_stream stream) {
    const std::lock_guard<std::mutex> hold(output_lock());
    return std::strerror(failure_of(stream));
}

bool console_is_terminal(out_stream stream) {
    return isatty(fileno(file_of(stream))) != 0;
}

int console_columns() {
    winsize size;
    return terminal_size(size) ? size.ws_col : 0;
}

int console_rows() {
    winsize size;
    return terminal_size(size) ? size.ws_row : 0;
}

const char* console_bar_cell() {
    // The full block U+2588.
    return "\xE2\x96\x88";
}

terminal_escapes::terminal_escapes() : enabled_(true) {}

terminal_escapes::~terminal_escapes() = default;
