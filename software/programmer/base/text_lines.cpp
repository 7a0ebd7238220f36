// Splitting hand-written text into numbered lines.
#include "base/text_lines.h"

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view BLANKS = " \t";

}  // namespace

text_lines::text_lines(std::string_view text) : rest_(text) {
    if (rest_.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
        rest_.remove_prefix(BYTE_ORDER_MARK.size());
    }
}

bool text_lines::next(std::string_view& line) {
    if (rest_.empty()) {
        return false;
    }
    ++number_;
    const size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return true;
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
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}
