// The program's two output streams, written whole and in order from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class out_stream { output, error };

// Writes `text` (UTF-8) whole and flushes it. Standard output is flushed before anything goes to
// standard error, so that a log taking both keeps their order. Texts written from several threads
// never mix. Returns false when the stream did not take it all; the run goes on regardless.
bool console_write(out_stream stream, std::string_view text);

// Why the last write to `stream` failed, in a few words.
std::string console_failure(out_stream stream);

// Whether the stream shows on a terminal (a console on Windows).
bool console_is_terminal(out_stream stream);

// The width and height of the terminal that standard output shows on, 0 when it is none or
// unknown.
int console_columns();
int console_rows();

// One cell of the progress bar as console_write takes it for standard output: the full block
// U+2588 in UTF-8, except on Windows with standard output redirected, where it stays the byte 0xDB
// (the block in code page 437) as scripts have always read it.
const char* console_bar_cell();

// The terminals of standard output and standard error switched to understand the escapes that
// move the cursor and colour text, for as long as this lives; each console is given back its mode
// at the end.
class terminal_escapes {
public:
    terminal_escapes();
    ~terminal_escapes();
    terminal_escapes(const terminal_escapes&) = delete;
    terminal_escapes& operator=(const terminal_escapes&) = delete;

    // False when standard output's terminal refused.
    bool enabled() const { return enabled_on(out_stream::output); }
    // False when the stream's terminal refused; true for a stream that is no terminal.
    bool enabled_on(out_stream stream) const { return streams_[index(stream)].enabled; }

private:
    static size_t index(out_stream stream) { return stream == out_stream::output ? 0 : 1; }

    struct mode {
        bool enabled = false;
        // What the console's mode was, where the platform has one to give back.
        [[maybe_unused]] bool changed = false;
        [[maybe_unused]] uint32_t previous = 0;
    };
    mode streams_[2];
};
