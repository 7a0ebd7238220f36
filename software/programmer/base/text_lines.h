// Text cut into lines: a small file written by hand, such as the slot file or the unit-ID file,
// read whole, and a log read in pieces. Every line is handed on without its line end ("\n", or
// "\r\n" as Windows writes it); a lone "\r" is no line end; the text after the last line feed is a
// line too, and a text that ends in a line end has no empty line after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Gives the lines of `text` one by one, numbered from 1 as an editor numbers them. A UTF-8 byte
// order mark at the start is no part of the first line. The text must outlive the reader.
class text_lines {
public:
    explicit text_lines(std::string_view text);

    // The next line into `line`; false after the last.
    bool next(std::string_view& line);

    // The number of the line that `next` gave last, 0 before the first: after the last line, the
    // number of lines.
    size_t number() const { return number_; }

private:
    std::string_view rest_;
    size_t number_ = 0;
};

// Cuts text that comes in pieces into lines, wherever the pieces end, handing each to `on_line`.
// A line longer than `limit` is handed on empty, without being kept.
class line_cutter {
public:
    explicit line_cutter(std::function<void(std::string_view line)> on_line,
                         size_t limit = SIZE_MAX);

    void take(std::string_view piece);
    // The text is done: the line after the last line feed, if any, is handed on.
    void finish();

private:
    void end_line();

    std::function<void(std::string_view)> on_line_;
    size_t limit_;
    std::string partial_;
    bool overlong_ = false;  // the line under way is past the limit
};

// Whether a line holds nothing but spaces and tabs, or has '#' as its first other character: a
// line that the files written by hand take as a comment.
bool is_blank_or_comment(std::string_view line);

// Spaces and tabs around `text` taken away.
std::string_view trimmed(std::string_view text);
