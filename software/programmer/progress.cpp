// Progress line: "Progress:  |" + 62 cells + "|" + a right-aligned percentage.
#include "progress.h"

#include <cstdio>

#include "platform/console.h"

std::string progress_line(uint32_t sent, uint32_t total) {
    // A total of 0 cannot reach here (an empty image is refused); show it as complete.
    const int64_t cells = total == 0 ? PROGRESS_CELLS : int64_t{sent} * PROGRESS_CELLS / total;
    const int64_t percent = total == 0 ? 100 : int64_t{sent} * 100 / total;
    const char* cell = console_bar_cell();
    std::string line = "Progress:  |";
    for (int64_t i = 0; i < cells; ++i) {
        line += cell;
    }
    // The closing bar stands in a fixed column; once the cells pass it, it follows them directly
    // and the blanks that a negative field width would add come after it.
    const int64_t width = PROGRESS_CELLS + 1 - cells;
    if (width > 0) {
        line.append(static_cast<size_t>(width - 1), ' ');
        line += '|';
    } else {
        line += '|';
        line.append(static_cast<size_t>(width < 0 ? -width - 1 : 0), ' ');
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, " %3d%%\r", static_cast<int>(percent));
    line += tail;
    return line;
}
