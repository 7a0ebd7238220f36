// The output streams through the C library, under one lock so that texts of several boards never
// mix within a line. The terminal takes the UTF-8 bytes as they are.
#include "platform/console.h"

#include <cstdio>
#include <mutex>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}

std::FILE* file_of(out_stream stream) {
    return stream == out_stream::output ? stdout : stderr;
}

}  // namespace

void console_write(out_stream stream, std::string_view text) {
    const std::lock_guard<std::mutex> hold(output_lock());
    if (stream == out_stream::error) {
        std::fflush(stdout);
    }
    std::FILE* file = file_of(stream);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

bool console_is_terminal(out_stream stream) {
    return isatty(fileno(file_of(stream))) != 0;
}

int console_columns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

const char* console_bar_cell() {
    // The full block U+2588.
    return "\xE2\x96\x88";
}

bool enable_terminal_redraw(console_mode&) {
    return true;
}

void restore_console_mode(const console_mode&) {}
