// Tests of writes that a fault blocks, as a bridge whose board stopped taking data blocks them:
// the write takes nothing and ends only on an abort of its pipe, the close or a pipe time-out,
// without holding up any other call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::StartsWith;

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);
// A write that a stray wake-up ended would most likely have ended within this.
constexpr auto kStillBlocked = std::chrono::milliseconds(100);

TEST_F(SimTest, BlockedWriteWaitsUntilSomethingEndsIt) {
    struct Case {
        const char* what;
        uint32_t pipe_timeout_ms;  // set before the write; 0 stands for none
        std::function<void()> end;
        FT_STATUS status;
        const char* ended_by;  // the line just before the write's, when it is sure to be
    };
    const Case cases[] = {
        {"an abort of its pipe", 0, [this] { ft().FT_AbortPipe(handle_, kDataPipe); }, FT_IO_ERROR,
         "FT_AbortPipe pipe=0x02 -> 0"},
        {"a flush of its pipe", 0, [this] { flush_pipe(handle_, kDataPipe); }, FT_IO_ERROR,
         "FT_FlushPipe pipe=0x02 -> 0"},
        {"the close", 0, [this] { close(); }, FT_IO_ERROR, nullptr},
        {"the pipe's time-out", 300, nullptr, FT_TIMEOUT, nullptr},
    };
    // B2 stays open until the write has ended, so that its close writes out the write's line.
    use_scenario(R"({"devices": [{"serial": "VK000001"}, {"serial": "B2"}],
        "faults": [{"call": "FT_WritePipe", "pipe": 2, "nth": 1, "block": true}]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(list(), 2U);
        open();
        FT_HANDLE other = open_board("B2");
        EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, kDataPipe, c.pipe_timeout_ms), FT_OK);
        const Clock::time_point started = Clock::now();
        WaitingCall write = waiting_write(handle_, kDataPipe, 16);
        if (c.end) {
            ASSERT_TRUE(write.waits()) << "returned without being ended";
            // Neither the other pipes' aborts nor a time-out of 0 for its own pipe end it.
            for (uint8_t pipe : {kCommandPipe, uint8_t{0x82}, uint8_t{0x83}}) {
                EXPECT_EQ(ft().FT_AbortPipe(handle_, pipe), FT_OK);
            }
            EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, kDataPipe, 0), FT_OK);
            EXPECT_FALSE(write.ends_within(kStillBlocked));
            c.end();
        }
        ASSERT_TRUE(write.ends_within(kPatience));
        if (!c.end) {
            EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(c.pipe_timeout_ms))
                << "returned before its time-out";
        }
        Waited waited = write.get();
        EXPECT_EQ(waited.status, c.status);
        EXPECT_EQ(waited.transferred, 0U);
        std::vector<std::string> board_saw;
        if (handle_ != nullptr) {
            // The fault fired once: the next write goes through, and is the only one the board saw.
            send(std::vector<uint8_t>(8), kDataPipe);
            close();
            board_saw.push_back("board data_ignored bytes=8");
        }
        close_board(other);
        EXPECT_EQ(board_events(), board_saw);
        std::vector<std::string> lines = trace();
        auto traced = std::find(
            lines.begin(), lines.end(),
            "FT_WritePipe pipe=0x02 length=16 transferred=0 -> " + std::to_string(c.status));
        ASSERT_NE(traced, lines.end());
        if (c.ended_by != nullptr) {
            EXPECT_EQ(*std::prev(traced), c.ended_by)
                << "traced when it returned, after what ended it";
        }
    }
}

TEST_F(SimTest, BlockFaultFiresOnTheNthMatchingWriteAndMayRepeat) {
    struct Case {
        std::string fault;
        std::vector<uint8_t> pipes;  // one write each
        std::vector<bool> blocked;
    };
    const Case cases[] = {
        {R"({"call": "FT_WritePipe", "nth": 2, "block": true})",
         {kDataPipe, kCommandPipe, kDataPipe},
         {false, true, false}},
        {R"({"call": "FT_WritePipe", "pipe": 2, "nth": 2, "block": true, "repeat": true})",
         {kDataPipe, kCommandPipe, kDataPipe, kDataPipe},
         {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        use_scenario(R"({"faults": [)" + c.fault + "]}");
        ASSERT_EQ(list(), 1U);
        open();
        std::vector<bool> blocked;
        for (uint8_t pipe : c.pipes) {
            // A stray byte on the command pipe is harmless to the board in its working image.
            WaitingCall write = waiting_write(handle_, pipe, 1);
            blocked.push_back(write.waits());
            if (blocked.back()) {
                EXPECT_EQ(ft().FT_AbortPipe(handle_, pipe), FT_OK);
            }
            ASSERT_TRUE(write.ends_within(kPatience));
            EXPECT_EQ(write.get().status, blocked.back() ? FT_IO_ERROR : FT_OK);
        }
        close();
        EXPECT_EQ(blocked, c.blocked);
    }
}

TEST_F(SimTest, ABoardBlockedInAWriteHoldsUpNoOtherCall) {
    use_scenario(R"({"devices": [{"serial": "A1"}, {"serial": "B2"}],
        "faults": [{"call": "FT_WritePipe", "serial": "A1", "pipe": 2, "block": true}]})");
    ASSERT_EQ(list(), 2U);
    FT_HANDLE blocked = open_board("A1");
    FT_HANDLE other = open_board("B2");
    WaitingCall write = waiting_write(blocked, kDataPipe, 4096);
    ASSERT_TRUE(write.waits());

    // Its own handle still answers on the command pipe, and the other board takes data.
    Receiver receiver;
    listen(receiver, blocked);
    restart(blocked, true);
    EXPECT_EQ(read_register(receiver, kRegId), 0x4B4C5900U);
    restart(other, true);
    send(other, std::vector<uint8_t>(16), kDataPipe);
    EXPECT_FALSE(write.ends_within(std::chrono::milliseconds(0)));

    close_board(blocked);
    ASSERT_TRUE(write.ends_within(kPatience));
    EXPECT_EQ(write.get().status, FT_IO_ERROR);
    close_board(other);  // writes out the write's line, which came after the first close
    EXPECT_THAT(tagged_trace(),
                Contains(AllOf(StartsWith("FT_WritePipe pipe=0x02 length=4096 transferred=0 "),
                               EndsWith(" dev=A1 -> 4"))));
}

}  // namespace
}  // namespace sim_test
