// Progress line: "Progress:  |" + the cells + "|" + a right-aligned percentage.
#include "report/progress_line.h"

#include <cstdio>

namespace {

std::string percent_text(uint32_t sent, uint32_t total) {
    // A total of 0 cannot reach here (an empty image is refused); show it as complete.
    const int64_t percent = total == 0 ? 100 : int64_t{sent} * 100 / total;
    char text[32];
    std::snprintf(text, sizeof text, " %3d%%\r", static_cast<int>(percent));
    return text;
}

}  // namespace

std::string progress_line(uint32_t sent, uint32_t total, std::string_view cell, int cells) {
    const int64_t full = total == 0 ? cells : int64_t{sent} * cells / total;
    std::string line = "Progress:  |";
    for (int64_t i = 0; i < full; ++i) {
        line += cell;
    }
    // The closing bar stands in a fixed column; once the cells pass it, it follows them directly
    // and the blanks that a negative field width would add come after it.
    const int64_t width = cells + 1 - full;
    if (width > 0) {
        line.append(static_cast<size_t>(width - 1), ' ');
        line += '|';
    } else {
        line += '|';
        line.append(static_cast<size_t>(width < 0 ? -width - 1 : 0), ' ');
    }
    return line + percent_text(sent, total);
}

std::string progress_line_within(uint32_t sent, uint32_t total, std::string_view cell,
                                 int columns) {
    if (columns >= PROGRESS_FRAME + PROGRESS_CELLS) {
        return progress_line(sent, total, cell);
    }
    // One column stays free: a line that fills a narrow terminal would wrap on some.
    const int cells = columns - 1 - PROGRESS_FRAME;
    if (cells > 0) {
        return progress_line(sent, total, cell, cells);
    }
    return "Progress:" + percent_text(sent, total);
}
