// The program's two output streams, written whole and in order from any thread.
#pragma once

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
