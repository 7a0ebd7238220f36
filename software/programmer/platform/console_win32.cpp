// The output streams on Windows, under one lock so that texts of several boards never mix within
// a line. A console is written through its Unicode interface, so that every character shows
// whatever its code page; a redirected stream gets the UTF-8 bytes.
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/console.h"
#include "platform/utf16.h"

namespace {

std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}

std::FILE* file_of(out_stream stream) {
    return stream == out_stream::output ? stdout : stderr;
}

HANDLE handle_of(out_stream stream) {
    return GetStdHandle(stream == out_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(out_stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(handle_of(stream), &mode) != 0;
}

// A console may take fewer characters than asked in one call.
void write_console(HANDLE console, const std::wstring& text) {
    const wchar_t* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        const auto ask = static_cast<DWORD>(left < 0x4000 ? left : 0x4000);
        if (WriteConsoleW(console, next, ask, &written, nullptr) == 0 || written == 0) {
            return;
        }
        next += written;
        left -= written;
    }
}

}  // namespace

void console_write(out_stream stream, std::string_view text) {
    const std::lock_guard<std::mutex> hold(output_lock());
    if (stream == out_stream::error) {
        std::fflush(stdout);
    }
    std::FILE* file = file_of(stream);
    if (is_console(stream)) {
        // What the C library still holds must come first.
        std::fflush(file);
        write_console(handle_of(stream), utf16_of(text));
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

bool console_is_terminal(out_stream stream) {
    return is_console(stream);
}

int console_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle_of(out_stream::output), &info) == 0) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

const char* console_bar_cell() {
    // A console shows the full block U+2588 through the Unicode interface; a redirected stream
    // keeps the byte that code page 437, the console's usual one, draws as that block.
    static const char* const cell = is_console(out_stream::output) ? "\xE2\x96\x88" : "\xDB";
    return cell;
}

bool enable_terminal_redraw(console_mode& mode) {
    HANDLE console = handle_of(out_stream::output);
    DWORD previous = 0;
    if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &previous) == 0) {
        return false;
    }
    if ((previous & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
        return true;
    }
    if (SetConsoleMode(console, previous | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        return false;
    }
    mode = {previous, true};
    return true;
}

void restore_console_mode(const console_mode& mode) {
    if (mode.changed) {
        SetConsoleMode(handle_of(out_stream::output), mode.previous);
    }
}
