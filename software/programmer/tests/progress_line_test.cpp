// The progress line's exact bytes.
#include "report/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compares the text drawn for a count sent out of a total with its exact bytes, up to the carriage
// return that ends it. A cell is three bytes of UTF-8 but one column, so the length in bytes and
// the width on screen differ. The tests take fixed cases, then every count up to a total of 1251,
// then terminals of several widths.
const std::string CELL = "\xE2\x96\x88";

std::string cells(int n) {
    std::string bar;
    for (int i = 0; i < n; ++i) {
        bar += CELL;
    }
    return bar;
}

// Cells and percentage both round down: 1024 of 1251 is 50.7 cells of 62 and 81.8 percent, drawn
// as 50 and 81. A total of 0 counts as done, with a full bar.
TEST(ProgressLine, DrawsEachCaseExactly) {
    struct {
        uint32_t sent, total;
        std::string line;
    } const cases[] = {
        {0, 1251, "Progress:  |" + std::string(62, ' ') + "|   0%\r"},
        {1, 1251, "Progress:  |" + std::string(62, ' ') + "|   0%\r"},
        {1251, 1251, "Progress:  |" + cells(62) + "| 100%\r"},
        {1, 2, "Progress:  |" + cells(31) + std::string(31, ' ') + "|  50%\r"},
        {1024, 1251, "Progress:  |" + cells(50) + std::string(12, ' ') + "|  81%\r"},
        // An image that grew: past 62 cells the bar pushes the closing '|' out, blanks after it.
        {63, 62, "Progress:  |" + cells(63) + "| 101%\r"},
        {64, 62, "Progress:  |" + cells(64) + "| 103%\r"},
        {66, 62, "Progress:  |" + cells(66) + "|   106%\r"},
        {3, 0, "Progress:  |" + cells(62) + "| 100%\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line(c.sent, c.total, CELL), c.line) << c.sent << " of " << c.total;
    }
}

TEST(ProgressLine, IsEightyColumnsUpToTheTotal) {
    for (uint32_t sent = 0; sent <= 1251; ++sent) {
        const std::string line = progress_line(sent, 1251, CELL);
        const int cell_count = static_cast<int>(sent * 62 / 1251);
        // Takes off the two extra bytes of each cell: at 1024 sent, 181 bytes less 2 * 50 leave
        // 81.
        const size_t columns = line.size() - static_cast<size_t>(cell_count) * (CELL.size() - 1);
        ASSERT_EQ(columns, 81u) << sent;  // 80 columns and the carriage return
        ASSERT_EQ(line.back(), '\r');
    }
}

// Below 80 columns the bar gets the width less 19: 60 cells at 79, 21 at 40, one at 20. At 19 none
// is left, so the bar goes and the share is still written, even where 5 columns cannot hold it.
TEST(ProgressLine, OnANarrowTerminalTheBarShrinksToFitAndTheShareStays) {
    struct {
        int columns;
        uint32_t sent;
        std::string line;
    } const cases[] = {
        // Wide enough: the usual line, byte for byte.
        {80, 1024, "Progress:  |" + cells(50) + std::string(12, ' ') + "|  81%\r"},
        {200, 1024, "Progress:  |" + cells(50) + std::string(12, ' ') + "|  81%\r"},
        // Narrower: the last column stays free.
        {79, 1024, "Progress:  |" + cells(49) + std::string(11, ' ') + "|  81%\r"},
        {40, 1251, "Progress:  |" + cells(21) + "| 100%\r"},
        {20, 0, "Progress:  | |   0%\r"},
        {19, 1024, "Progress:  81%\r"},
        {5, 1024, "Progress:  81%\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line_within(c.sent, 1251, CELL, c.columns), c.line) << c.columns;
    }
}

}  // namespace
