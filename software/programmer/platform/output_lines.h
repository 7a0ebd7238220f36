// The lines of a stream that arrives in pieces, as a command's output does.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell_command.h"

// Splits what it takes into lines at each "\n", "\r\n" or lone "\r" (a progress meter redraws
// its line with the latter), and cuts a line at OUTPUT_LINE_LIMIT bytes, between two characters.
class line_splitter {
public:
    // Hands every line that `bytes` completes to `line`.
    void take(std::string_view bytes, const output_line& line);

    // Hands what is left, a last line without its line end, to `line`.
    void finish(const output_line& line);

private:
    void hand_on(const output_line& line);

    std::string partial_;
    bool after_cr_ = false;  // a "\n" that comes next ends no line of its own
};
