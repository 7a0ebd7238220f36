// The output streams on Windows. A console is written through its Unicode interface, so that every
// character shows whatever its code page; a redirected stream gets the UTF-8 bytes.
#include <windows.h>

#include <cstdio>

#include "platform/console.h"
#include "platform/console_streams.h"
#include "platform/utf16.h"

namespace {

HANDLE handle_of(out_stream stream) {
    return GetStdHandle(stream == out_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(out_stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

// A console may take fewer characters than asked in one call.
bool write_console(HANDLE console, const std::wstring& text) {
    const wchar_t* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const auto ask = static_cast<DWORD>(left < 0x4000 ? left : 0x4000);
        if (WriteConsoleW(console, next, ask, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

bool window_of(CONSOLE_SCREEN_BUFFER_INFO& info) {
    return GetConsoleScreenBufferInfo(handle_of(out_stream::output), &info) != 0;
}

}  // namespace

bool write_stream(out_stream stream, std::string_view text) {
    if (is_console(stream)) {
        // What the C library still holds must come first.
        std::fflush(file_of(stream));
        return write_console(handle_of(stream), utf16_of(text));
    }
    return write_file(file_of(stream), text);
}

bool console_is_terminal(out_stream stream) {
    return is_console(stream);
}

int console_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return window_of(info) ? info.srWindow.Right - info.srWindow.Left + 1 : 0;
}

int console_rows() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return window_of(info) ? info.srWindow.Bottom - info.srWindow.Top + 1 : 0;
}

const char* console_bar_cell() {
    // A console shows the full block U+2588 through the Unicode interface; a redirected stream
    // keeps the byte that code page 437, the console's usual one, draws as that block.
    static const char* const cell = is_console(out_stream::output) ? "\xE2\x96\x88" : "\xDB";
    return cell;
}

terminal_escapes::terminal_escapes() {
    for (const out_stream stream : {out_stream::output, out_stream::error}) {
        mode& m = streams_[index(stream)];
        HANDLE console = handle_of(stream);
        DWORD previous = 0;
        if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &previous) == 0) {
            // No console: a file or a pipe takes any byte.
            m.enabled = !is_console(stream);
            continue;
        }
        if ((previous & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            m.enabled = true;
            continue;
        }
        if (SetConsoleMode(console, previous | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
            continue;
        }
        m.enabled = true;
        m.changed = true;
        m.previous = previous;
    }
}

terminal_escapes::~terminal_escapes() {
    for (const out_stream stream : {out_stream::output, out_stream::error}) {
        const mode& m = streams_[index(stream)];
        if (m.changed) {
            SetConsoleMode(handle_of(stream), m.previous);
        }
    }
}
