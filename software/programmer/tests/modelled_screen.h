// A terminal as the rows' tests model it: what it shows after the bytes the painter writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Lines of text with each cell's colour, a cursor, a window onto the last `height` lines that the
// cursor cannot be moved above, and the scrollback above the window. Like tmux, it moves the
// whole window into the scrollback when it is erased below from its top-left corner. It takes
// the cursor's moves up, line and screen erases, and SGR colours; any other escape fails the
// test. Once given a width, it wraps long lines and rewraps what it holds when the width changes,
// as most terminals do. One byte is one cell.
class modelled_screen {
public:
    explicit modelled_screen(size_t height) : height_(height) {}

    // The terminal made `width` wide and, when given, `height` high: made lower, the lines above
    // the cursor's go into the scrollback; made taller, lines come back from it.
    void resize(size_t width, size_t height = 0);

    void take(const std::string& bytes);

    // The lines in the window, down to the one that holds the cursor.
    std::vector<std::string> window() const;

    // The lines that went above the window, oldest first.
    std::vector<std::string> scrollback() const;

    // A line of the window with each run of coloured cells as "<SGR:text>": "<32:done>".
    std::string coloured(size_t line) const;

private:
    struct line {
        std::string text;
        std::vector<int> colour;  // each cell's SGR colour, 0 for the terminal's own
    };

    void put(char c);
    void escape(char command, const std::string& parameters);
    void select_graphics(const std::string& parameters);
    void erase_below();
    line& line_at();

    std::vector<line> lines_;
    size_t height_;
    size_t width_ = 0;
    size_t top_ = 0;
    size_t line_ = 0;
    size_t column_ = 0;
    int colour_ = 0;
};
