// Aligning table columns by the characters of their cells.
#include "shift_report/text_table.h"

#include <algorithm>

namespace {

// Lays out rows as text in two passes: aligned_table first finds each column's widest cell, then
// writes the cells with the padding that takes them to that width. Widths count UTF-8 lead bytes
// only, skipping continuation bytes (10xxxxxx), so "é" (C3 A9) is one character. cell_text is a
// separate step for callers: aligned_table writes cells as they are, so a line feed left in one
// would split its row.
size_t characters(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::string aligned_table(const std::vector<table_row>& rows) {
    std::vector<size_t> widths;
    for (const table_row& row : rows) {
        // Rows may differ in length; max keeps widths already found when a shorter row follows a
        // longer one.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], characters(row[column]));
        }
    }
    std::string text;
    for (const table_row& row : rows) {
        for (size_t column = 0; column < row.size(); ++column) {
            text += row[column];
            if (column + 1 < row.size()) {
                // The width is at least this cell's count, so the subtraction cannot wrap: "A3" in
                // a column of 6 gets 6 - 2 + 2 = 6 spaces.
                text.append(widths[column] - characters(row[column]) + 2, ' ');
            }
        }
        text += '\n';
    }
    return text;
}

std::string cell_text(const std::string& text) {
    std::string cell;
    cell.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte == '\t') {
            cell += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
            cell += '?';
        } else if (c1) {
            cell += '?';
            // Skips the pair's second byte, so that C2 85 gives one '?' and no stray continuation
            // byte.
            ++i;
        } else {
            cell += text[i];
        }
    }
    return cell;
}
