// The end-of-station table: each socket's figures as the shift report defines them, aligned.
#include "socket_health/socket_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A board's first run in a socket is told by its serial number alone, however the serial numbers
// of the socket's other boards begin, end or contain it.
TEST(SocketTable, FirstPassesCountEachBoardOnceBySerialNumber) {
    struct run {
        uint32_t location;
        std::string serial;
        int status;
    };
    struct case_ {
        const char* what;
        std::vector<run> runs;
        const char* row;  // of socket 3
    };
    const std::vector<case_> cases = {
        {"serial numbers inside each other",
         {{3, "VK1", 0}, {3, "VK12", 0}, {3, "K1", 0}, {3, "VK", 0}},
         "3       4           0       100.0%      1.00\n"},
        {"a longer one failed first",
         {{3, "VK12", -101}, {3, "VK1", 0}, {3, "VK12", 0}},
         "3       2           1       50.0%       1.00\n"},
        {"the same board twice",
         {{3, "VK1", 0}, {3, "VK1", 0}},
         "3       2           0       100.0%      1.00\n"},
        {"sixteen characters, one the other's end",
         {{3, "ABCDEFGHIJKLMNOP", -200}, {3, "BCDEFGHIJKLMNOP", 0}, {3, "ABCDEFGHIJKLMNOP", 0}},
         "3       2           1       50.0%       1.00\n"},
        {"failed in another socket first",
         {{4, "VK1", -101}, {3, "VK1", 0}},
         "3       1           0       100.0%      1.00\n"},
    };
    for (const case_& c : cases) {
        socket_tally tally;
        for (const run& r : c.runs) {
            tally.add(at(r.location, nullptr, r.serial), ended_with(r.status, 1.0));
        }
        const std::string table = tally.table();
        const size_t row = table.find('\n') + 1;
        EXPECT_EQ(table.substr(row, table.find('\n', row) + 1 - row), c.row) << c.what;
    }
}

TEST(SocketTable, NoTableWithoutARun) {
    EXPECT_EQ(socket_tally().table(), "");
}

}  // namespace
