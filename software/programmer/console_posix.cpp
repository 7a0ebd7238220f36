// The output streams through the C library, under one lock so that texts of several boards never
// mix within a line.
#include "console.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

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
#ifdef _WIN32
    return _isatty(_fileno(file_of(stream))) != 0;
#else
    return isatty(fileno(file_of(stream))) != 0;
#endif
}

int console_columns() {
#ifdef _WIN32
    return 0;
#else
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
#endif
}

const char* console_bar_cell() {
    // The Windows console draws code page 437, where 0xDB is the full block; elsewhere the
    // terminal speaks UTF-8, where the same block is U+2588.
#ifdef _WIN32
    return "\xDB";
#else
    return "\xE2\x96\x88";
#endif
}
