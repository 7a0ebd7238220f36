// The lines of a small text file written by hand, such as the slot file or the unit-ID file.
#pragma once

#include <cstddef>
#include <string_view>

// Gives the lines of `text` one by one, each without its line end ("\n", or "\r\n" as Windows
// writes it) and numbered from 1 as an editor numbers them. A UTF-8 byte order mark at the start
// is no part of the first line; a lone "\r" is no line end. The text must outlive the reader.
class text_lines {
public:
    explicit text_lines(std::string_view text);

    // The next line into `line`; false after the last. A text that ends in a line end has no
    // empty line after it.
    bool next(std::string_view& line);

    // The number of the line that `next` gave last, 0 before the first: after the last line, the
    // number of lines.
    size_t number() const { return number_; }

private:
    std::string_view rest_;
    size_t number_ = 0;
};

// Whether a line holds nothing but spaces and tabs, or has '#' as its first other character: a
// line that the files written by hand take as a comment.
bool is_blank_or_comment(std::string_view line);

// Spaces and tabs around `text` taken away.
std::string_view trimmed(std::string_view text);
