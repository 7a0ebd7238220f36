// SGR colours for results, states and warnings.
#include "report/colour.h"

namespace {

constexpr std::string_view WARNING = "WARNING";

// Each colour's SGR code; 39 gives the terminal's own colour back.
const char* code_of(colour c) {
    switch (c) {
        case colour::green:
            return "\x1b[32m";
        case colour::red:
            return "\x1b[31m";
        case colour::yellow:
            return "\x1b[33m";
        case colour::grey:
            return "\x1b[90m";
        case colour::none:
            break;
    }
    return "";
}

}  // namespace

std::string coloured(std::string_view text, colour c, bool on) {
    // Empty text gets no codes either, so an empty result stays empty.
    if (!on || c == colour::none || text.empty()) {
        return std::string(text);
    }
    return code_of(c) + std::string(text) + "\x1b[39m";
}

std::string with_warnings_coloured(std::string_view text, bool on) {
    if (!on) {
        return std::string(text);
    }
    std::string result;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // The line keeps its own line feed, so joining the pieces restores the text exactly,
        // including a last line that has none.
        std::string_view line =
            text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        if (line.starts_with(WARNING)) {
            // The coloured word is written first and then cut from the line, so that it does not
            // appear twice. Only a line's very start counts: "x WARNING" stays plain.
            result += coloured(WARNING, colour::yellow);
            line.remove_prefix(WARNING.size());
        }
        result += line;
    }
    return result;
}

bool colours_wanted(colour_choice choice, bool chosen, bool no_color, bool terminal, bool escapes) {
    // A console that refused the escapes would show them as text.
    if (terminal && !escapes) {
        // This comes before the choice, so even "always" gives no colours on such a console.
        return false;
    }
    switch (choice) {
        case colour_choice::always:
            return true;
        case colour_choice::never:
            return false;
        case colour_choice::automatic:
            break;
    }
    // An explicit choice of automatic overrides NO_COLOR but still needs a terminal: redirected
    // output stays plain.
    return terminal && (chosen || !no_color);
}
