// Choosing the boards of a several-board run from a device list.
#include "board_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

listed_device entry(const char* serial, int32_t board_index, bool opened = false) {
    listed_device device{};
    std::strncpy(device.node.SerialNumber, serial, sizeof device.node.SerialNumber);
    device.node.Flags = opened ? FT_FLAGS_OPENED : 0;
    device.board_index = board_index;
    return device;
}

// A board, another bridge, a board open elsewhere, one without a serial number, two boards.
const std::vector<listed_device> DEVICES = {
    entry("A1", 0), entry("O9", -1), entry("B2", 1, true),
    entry("", 2),   entry("C3", 3),  entry("D4", 4),
};

using serials = std::vector<std::string>;

TEST(FreeBoards, AreTheMatchingFreeBoardsInListOrder) {
    EXPECT_EQ(free_boards(DEVICES), (serials{"A1", "C3", "D4"}));
    EXPECT_EQ(free_boards({entry("B2", 0, true), entry("O9", -1)}), serials{});
    EXPECT_EQ(free_boards({}), serials{});
}

TEST(BoardsNamed, RunsThemInListOrderAndNamesEveryOneMissing) {
    const named_boards named = boards_named(DEVICES, {"D4", "X7", "A1", "B2", "O9"});
    EXPECT_EQ(named.serials, (serials{"A1", "D4"}));
    ASSERT_EQ(named.missing.size(), 3u);
    EXPECT_EQ(named.missing[0].serial, "X7");
    EXPECT_EQ(named.missing[0].why, serial_lookup::absent);
    EXPECT_EQ(named.missing[1].serial, "B2");
    EXPECT_EQ(named.missing[1].why, serial_lookup::in_use);
    // Another bridge with that serial number is no board.
    EXPECT_EQ(named.missing[2].serial, "O9");
    EXPECT_EQ(named.missing[2].why, serial_lookup::absent);

    const named_boards all_there = boards_named(DEVICES, {"C3", "A1"});
    EXPECT_EQ(all_there.serials, (serials{"A1", "C3"}));
    EXPECT_TRUE(all_there.missing.empty());
}

}  // namespace
