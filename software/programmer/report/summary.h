// How boards ended, in lines: one per board, and the count programmed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/board_outcome.h"

// What the result line of a board that was unplugged during its run says of its failure.
inline constexpr char DISCONNECTED_RESULT[] = "The board was disconnected during programming.";

// How many boards a run programmed and how many failed so far.
struct board_counts {
    size_t programmed = 0;
    size_t failed = 0;
};

// "N programmed, M failed", without a line feed.
std::string counts_text(const board_counts& counts);

// "1 board", "2 boards": `count` and the noun that agrees with it.
std::string counted(size_t count, std::string_view noun);

// "TAG programmed" (with a unit ID "TAG programmed (unit ID X)"), "TAG failed (status S): <first
// line of the failure>" (for a board that was unplugged, DISCONNECTED_RESULT) or "TAG interrupted",
// with a line feed; the result's word coloured when `colour_on`.
std::string result_line(const std::string& tag, const board_outcome& outcome,
                        bool colour_on = false);

// Each board's result line in the given order, then "N of M boards programmed".
std::string summary_text(const std::vector<std::pair<std::string, board_outcome>>& results,
                         bool colour_on = false);
