// The seam's pipe calls: whichever flavour the library has, the program's reads and writes reach
// it with no overlapped record, or with a time-out that is never 0 ("the buffer only") there.
#include <gtest/gtest.h>

#include <vector>

#include "board_link/connection.h"
#include "board_link/registers.h"
#include "scripted_bridge.h"

namespace {

TEST(PipeCalls, TheOverlappedFlavourKeepsNoTimeoutAndPassesNoOverlappedRecord) {
    install_scripted_bridge(d3xx_pipe_flavour::overlapped, {});
    for (const uint8_t pipe : BRIDGE_PIPES) {
        EXPECT_EQ(d3xx_pipe_timeout_ms(pipe), 0u) << int{pipe};
    }
    board_connection conn{};
    ASSERT_TRUE(write_register(conn, REG_CONTROL, CONTROL_START).ok());
    EXPECT_EQ(scripted_writes(), (std::vector<pipe_call>{{COMMAND_PIPE, 9, -1, true}}));
}

TEST(PipeCalls, TheTimedFlavourBoundsEveryCallWithThePipesTimeout) {
    install_scripted_bridge(d3xx_pipe_flavour::timed, {});
    for (const uint8_t pipe : BRIDGE_PIPES) {
        EXPECT_NE(d3xx_pipe_timeout_ms(pipe), 0u) << int{pipe};
    }
    // Below the reply limit: a read that finds nothing must not cost a reply on the other pipe.
    EXPECT_LT(d3xx_pipe_timeout_ms(REPLY_PIPE), static_cast<uint32_t>(REPLY_TIMEOUT_MS) / 4);
    EXPECT_LT(d3xx_pipe_timeout_ms(SECOND_REPLY_PIPE), static_cast<uint32_t>(REPLY_TIMEOUT_MS) / 4);
    board_connection conn{};
    ASSERT_TRUE(write_register(conn, REG_CONTROL, CONTROL_START).ok());
    const auto command_timeout = static_cast<int64_t>(d3xx_pipe_timeout_ms(COMMAND_PIPE));
    EXPECT_EQ(scripted_writes(),
              (std::vector<pipe_call>{{COMMAND_PIPE, 9, command_timeout, true}}));
}

}  // namespace
