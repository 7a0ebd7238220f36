// The output streams on POSIX systems: through the C library, the terminal taking the UTF-8 bytes
// as they are.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/console_streams.h"

namespace {

bool terminal_size(winsize& size) {
    size = {};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
}

}  // namespace

bool write_stream(out_stream stream, std::string_view text) {
    return write_file(file_of(stream), text);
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

terminal_escapes::terminal_escapes() {
    streams_[0].enabled = true;
    streams_[1].enabled = true;
}

terminal_escapes::~terminal_escapes() = default;
