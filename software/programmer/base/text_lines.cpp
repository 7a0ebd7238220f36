// Cutting text into lines, whole or in pieces.
#include "base/text_lines.h"

#include <utility>

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view BLANKS = " \t";

// Takes away one carriage return at most: "a\r\r" becomes "a\r".
std::string_view without_carriage_return(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

text_lines::text_lines(std::string_view text) : rest_(text) {
    if (rest_.starts_with(BYTE_ORDER_MARK)) {
        rest_.remove_prefix(BYTE_ORDER_MARK.size());
    }
}

bool text_lines::next(std::string_view& line) {
    if (rest_.empty()) {
        return false;
    }
    ++number_;
    const size_t end = rest_.find('\n');
    line = without_carriage_return(rest_.substr(0, end));
    // Without a line feed the rest is used up, so the next call returns false. "a\n\nb" gives "a",
    // an empty line and "b".
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return true;
}

line_cutter::line_cutter(std::function<void(std::string_view line)> on_line, size_t limit)
    : on_line_(std::move(on_line)), limit_(limit) {}

// Between calls, partial_ holds the start of the unfinished line, never more than limit_ bytes, or
// is empty while overlong_ is set. The view given to on_line_ is valid only during that call.
void line_cutter::take(std::string_view piece) {
    while (!piece.empty()) {
        const size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        // A line whole within the piece needs no copy.
        if (partial_.empty() && !overlong_ && end != std::string_view::npos) {
            on_line_(without_carriage_return(part));
        } else {
            // With a limit of 4, "abc" is kept, then "de\n" would make 5 bytes: the kept part is
            // dropped and the line goes out empty. A carriage return counts towards the limit.
            if (!overlong_ && partial_.size() + part.size() > limit_) {
                overlong_ = true;
                partial_.clear();
            }
            if (!overlong_) {
                partial_.append(part);
            }
            if (end != std::string_view::npos) {
                end_line();
            }
        }
        piece.remove_prefix(end == std::string_view::npos ? piece.size() : end + 1);
    }
}

void line_cutter::finish() {
    // After a final line feed both are clear, so no empty line is added.
    if (!partial_.empty() || overlong_) {
        end_line();
    }
}

void line_cutter::end_line() {
    // The view may point into partial_, so that is cleared only after the callback returns.
    on_line_(overlong_ ? std::string_view() : without_carriage_return(partial_));
    partial_.clear();
    overlong_ = false;
}

bool is_blank_or_comment(std::string_view line) {
    const std::string_view content = trimmed(line);
    return content.empty() || content.front() == '#';
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    // Some other character exists by now, so the second search cannot fail: " ab " has first 1 and
    // last 2, hence length 2.
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}
