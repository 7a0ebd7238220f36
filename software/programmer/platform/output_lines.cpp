// Cutting a command's output into lines.
#include "platform/output_lines.h"

namespace {

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of the UTF-8 character that `lead` begins; 1 for any other byte.
size_t character_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) {
        return 4;
    }
    if (byte >= 0xE0) {
        return 3;
    }
    return byte >= 0xC0 ? 2 : 1;
}

// Where a full line may be cut: before its last character if that is not complete yet.
size_t cut_of(const std::string& line) {
    size_t start = line.size() - 1;
    while (start > 0 && line.size() - start < 4 && continues_character(line[start])) {
        --start;
    }
    return line.size() - start < character_length(line[start]) ? start : line.size();
}

}  // namespace

void line_splitter::hand_on(const output_line& line) {
    line(partial_);
    partial_.clear();
}

void line_splitter::take(std::string_view bytes, const output_line& line) {
    for (const char c : bytes) {
        const bool skipped = after_cr_ && c == '\n';
        after_cr_ = c == '\r';
        if (skipped) {
            continue;
        }
        if (c == '\n' || c == '\r') {
            hand_on(line);
            continue;
        }
        partial_ += c;
        if (partial_.size() >= OUTPUT_LINE_LIMIT) {
            const size_t cut = cut_of(partial_);
            std::string rest = partial_.substr(cut);
            partial_.resize(cut);
            hand_on(line);
            partial_ = std::move(rest);
        }
    }
}

void line_splitter::finish(const output_line& line) {
    if (!partial_.empty()) {
        hand_on(line);
    }
}
