// The program's two output streams, written whole and in order from any thread.
#pragma once

#include <cstdint>
#include <string_view>

enum class out_stream { output, error };

// Writes `text` (UTF-8) whole and flushes it. Standard output is flushed before anything goes to
// standard error, so that a log taking both keeps their order. Texts written from several threads
// never mix. A failed write changes nothing else: the run goes on.
void console_write(out_stream stream, std::string_view text);

// Whether the stream shows on a terminal (a console on Windows).
bool console_is_terminal(out_stream stream);

// The width of the terminal that standard output shows on, 0 when it is none or unknown.
int console_columns();

// One cell of the progress bar as console_write takes it for standard output: the full block
// U+2588 in UTF-8, except on Windows with standard output redirected, where it stays the byte 0xDB
// (the block in code page 437) as scripts have always read it.
const char* console_bar_cell();

// A console's mode as it was before the run switched it to understand escapes.
struct console_mode {
    uint32_t previous = 0;
    bool changed = false;
};

// Asks the terminal to understand the escapes that move the cursor; false when it refuses.
bool enable_terminal_redraw(console_mode& mode);

// Leaves the console as the run found it.
void restore_console_mode(const console_mode& mode);
