// The one-line form of a failure.
#include "report/board_outcome.h"

std::string first_line(std::string_view text) {
    // Without a line feed, find gives npos and substr takes the whole text.
    return std::string(text.substr(0, text.find('\n')));
}

std::string without_last_line_feed(std::string_view text) {
    // One line feed goes at most: "a\n\n" keeps its first.
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return std::string(text);
}
