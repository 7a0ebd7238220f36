// The end-of-station table: each socket's figures as the shift report defines them, aligned.
#include "socket_health/socket_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

board_outcome ended_with(int status, double seconds, int attempts = 1) {
    board_outcome outcome;
    outcome.status = status;
    outcome.seconds = seconds;
    outcome.attempts = attempts;
    return outcome;
}

board_label at(uint32_t location, const char* slot, const std::string& serial) {
    return {serial, location, slot != nullptr ? std::optional<std::string>(slot) : std::nullopt,
            true};
}

TEST(SocketTable, OneAlignedLinePerSocketInLocationOrder) {
    socket_tally tally;
    board_outcome stopped = ended_with(130, 1.0);
    stopped.interrupted = true;
    tally.add(at(7, nullptr, "VK5"), ended_with(0, 3.5));
    // A3: VK1 at its first attempt; VK2 after a failed run; VK3 on a retry.
    tally.add(at(3, "A3", "VK1"), ended_with(0, 3.0));
    tally.add(at(3, "A3", "VK2"), ended_with(-101, 0.5));
    tally.add(at(3, "A3", "VK2"), ended_with(0, 4.0));
    tally.add(at(3, "A3", "VK3"), ended_with(0, 5.0, 2));
    // An interrupted run counts as failed, as in the counts line, and is no first pass.
    tally.add(at(4, "A4", "VK4"), stopped);
    tally.add(at(7, nullptr, "VK6"), ended_with(0, 3.6));
    EXPECT_EQ(tally.table(),
              "Socket  Programmed  Failed  First pass  Median s\n"
              "A3      3           1       33.3%       4.00\n"
              "A4      0           1       0.0%        -\n"
              "7       2           0       100.0%      3.55\n");
}

TEST(SocketTable, NoTableWithoutARun) {
    EXPECT_EQ(socket_tally().table(), "");
}

}  // namespace
