// The modelled terminal's reading of bytes and escapes.
#include "modelled_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

// Replays a painter's bytes onto a grid of lines, so that tests can ask what a terminal would
// show. take sends plain bytes to put and escapes to escape, and both change the same cursor,
// colour and lines. line_ and top_ count from the first line held, not from the window, and top_
// parts the scrollback from the window. Each line's text and colour must keep the same length, so
// whatever resizes one resizes the other.
void modelled_screen::resize(size_t width, size_t height) {
    std::vector<line> lines;
    size_t cursor = 0;
    for (size_t i = 0; i < std::max(lines_.size(), line_ + 1); ++i) {
        const line text = i < lines_.size() ? lines_[i] : line{};
        if (i == line_) {
            // Must be read before this line's own pieces are added. With a width of 4,
            // "abcdefghij" becomes "abcd", "efgh" and "ij", and a cursor at column 9 lands 9 / 4 =
            // 2 lines further down, at column 1.
            cursor = lines.size() + column_ / width;
            column_ %= width;
        }
        // The test for from == 0 lets an empty line through once, so that blank lines survive the
        // rewrap.
        for (size_t from = 0; from == 0 || from < text.text.size(); from += width) {
            const size_t to = std::min(text.text.size(), from + width);
            lines.push_back({text.text.substr(from, width),
                             std::vector<int>(text.colour.begin() + static_cast<long>(from),
                                              text.colour.begin() + static_cast<long>(to))});
        }
    }
    lines_ = std::move(lines);
    line_ = cursor;
    width_ = width;
    height_ = height > 0 ? height : height_;
    top_ = line_ >= height_ ? line_ + 1 - height_ : 0;
}

void modelled_screen::take(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            put(bytes[i]);
            continue;
        }
        // An escape must arrive whole within one call: nothing of it is kept for the next, and
        // at() throws where the bytes end too early.
        ASSERT_EQ(bytes.at(i + 1), '[');
        size_t end = i + 2;
        while (std::isdigit(static_cast<unsigned char>(bytes.at(end))) || bytes.at(end) == ';') {
            ++end;
        }
        escape(bytes.at(end), bytes.substr(i + 2, end - i - 2));
        i = end;
    }
}

std::vector<std::string> modelled_screen::window() const {
    std::vector<std::string> shown;
    // A line feed moves the cursor without making a line, so the cursor's line may not be held
    // yet; it is then shown as empty.
    for (size_t i = top_; i < std::max(lines_.size(), line_ + 1); ++i) {
        shown.push_back(i < lines_.size() ? lines_[i].text : "");
    }
    return shown;
}

std::vector<std::string> modelled_screen::scrollback() const {
    std::vector<std::string> above;
    for (size_t i = 0; i < top_ && i < lines_.size(); ++i) {
        above.push_back(lines_[i].text);
    }
    return above;
}

std::string modelled_screen::coloured(size_t at) const {
    if (top_ + at >= lines_.size()) {
        return "";
    }
    const line& shown = lines_[top_ + at];
    std::string text;
    for (size_t i = 0; i < shown.text.size();) {
        const int c = shown.colour[i];
        size_t end = i;
        while (end < shown.text.size() && shown.colour[end] == c) {
            ++end;
        }
        const std::string run = shown.text.substr(i, end - i);
        text += c == 0 ? run : "<" + std::to_string(c) + ":" + run + ">";
        i = end;
    }
    return text;
}

void modelled_screen::put(char c) {
    if (c == '\n') {
        ++line_;
        column_ = 0;
        if (line_ >= top_ + height_) {
            top_ = line_ + 1 - height_;
        }
    } else if (c == '\r') {
        column_ = 0;
    } else {
        // A full line wraps when the next character comes, not when its last cell is filled, so a
        // line feed right after it leaves no blank line. The wrap must come before line_at, which
        // picks the line by the cursor.
        if (width_ > 0 && column_ == width_) {
            put('\n');
        }
        line& at = line_at();
        at.text.resize(std::max(at.text.size(), column_ + 1), ' ');
        at.colour.resize(at.text.size(), 0);
        at.text[column_] = c;
        at.colour[column_++] = colour_;
    }
}

void modelled_screen::escape(char command, const std::string& parameters) {
    const int n = parameters.empty() ? 0 : std::stoi(parameters);
    switch (command) {
        case 'A':
            // A real terminal stops at the window's top; the block would then be garbled.
            ASSERT_GE(line_, top_ + static_cast<size_t>(n)) << "the block left the window";
            line_ -= static_cast<size_t>(n);
            break;
        case 'K': {
            ASSERT_EQ(n, 0) << "only the line's end is erased";
            line& at = line_at();
            at.text.resize(std::min(at.text.size(), column_));
            at.colour.resize(at.text.size());
            break;
        }
        case 'J':
            ASSERT_EQ(n, 0) << "only what is below is erased";
            erase_below();
            break;
        case 'm':
            select_graphics(parameters);
            break;
        default:
            FAIL() << "unexpected escape " << command;
    }
}

void modelled_screen::select_graphics(const std::string& parameters) {
    const int code = parameters.empty() ? 0 : std::stoi(parameters);
    // "1;32" is read as 1 and an empty parameter as 0; neither matches its own text, so both fail
    // here.
    ASSERT_EQ(parameters, std::to_string(code)) << "one code at a time";
    const bool foreground = (code >= 30 && code <= 37) || (code >= 90 && code <= 97);
    ASSERT_TRUE(foreground || code == 0 || code == 39) << "only colours, code " << code;
    colour_ = foreground ? code : 0;
}

void modelled_screen::erase_below() {
    if (line_ == top_ && column_ == 0) {
        // Taken as clearing the screen: every line of the window goes into the scrollback.
        top_ = std::max(top_, std::min(lines_.size(), top_ + height_));
        line_ = top_;
        lines_.resize(line_);
        return;
    }
    line& at = line_at();
    at.text.resize(std::min(at.text.size(), column_));
    at.colour.resize(at.text.size());
    lines_.resize(line_ + 1);
}

modelled_screen::line& modelled_screen::line_at() {
    if (lines_.size() <= line_) {
        lines_.resize(line_ + 1);
    }
    return lines_[line_];
}
