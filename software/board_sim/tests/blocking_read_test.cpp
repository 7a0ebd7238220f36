// Tests of blocking reads, as the vendor's are: a read waits while its pipe holds nothing due and
// ends on data, on an abort, on the pipe's time-out or on the close, without holding up others.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(20);

TEST_F(SimTest, BlockingReadWaitsUntilSomethingEndsIt) {
    struct Case {
        const char* what;
        uint32_t pipe_timeout_ms;  // 0: none set
        std::function<void()> end;
        FT_STATUS status;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // The reply is due only after the latency: the read must wake up by itself then.
        {"a reply, fewer bytes than asked", 0, [this] { send(read_command(kRegMode)); }, FT_OK,
         reply_frame(1)},
        {"an abort", 0, [this] { ft().FT_AbortPipe(handle_, 0x82); }, FT_IO_ERROR, {}},
        {"a flush", 0, [this] { flush_pipe(handle_, 0x82); }, FT_IO_ERROR, {}},
        {"the close", 0, [this] { close(); }, FT_IO_ERROR, {}},
        {"the pipe's time-out", 300, nullptr, FT_TIMEOUT, {}},
    };
    use_scenario(R"({"board": {"blocking_reads": true, "reply_latency_us": 20000}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(list(), 1U);
        open();
        restart(true);
        EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, 0x83, 1), FT_OK) << "another pipe's time-out";
        if (c.pipe_timeout_ms > 0) {
            EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, 0x82, c.pipe_timeout_ms), FT_OK);
        }
        const Clock::time_point started = Clock::now();
        WaitingCall read = waiting_read(handle_, 0x82, 64);
        if (c.end) {
            ASSERT_TRUE(read.waits()) << "returned with nothing due";
            c.end();
        }
        ASSERT_TRUE(read.ends_within(kPatience));
        if (!c.end) {
            EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(c.pipe_timeout_ms))
                << "returned before its time-out";
        }
        Waited outcome = read.get();
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.bytes, c.bytes);
        if (handle_ != nullptr) {
            close();
        }
    }
}

TEST_F(SimTest, ABoardBlockedInAReadHoldsUpNoOtherCall) {
    use_scenario(R"({"devices": [{"serial": "A1", "board": {"blocking_reads": true}},
                                 {"serial": "B2"}]})");
    ASSERT_EQ(list(), 2U);
    FT_HANDLE blocked = open_board("A1");
    FT_HANDLE other = open_board("B2");
    WaitingCall read = waiting_read(blocked, 0x83, 8);
    ASSERT_TRUE(read.waits());

    Receiver receiver;
    listen(receiver, other);
    restart(other, true);
    EXPECT_EQ(read_register(receiver, kRegId), 0x4B4C5900U);
    restart(blocked, true);  // the blocked board's own handle takes calls too
    std::array<FT_DEVICE_LIST_INFO_NODE, 2> nodes{};
    uint32_t count = 2;
    EXPECT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    EXPECT_FALSE(read.ends_within(std::chrono::milliseconds(0)));

    close_board(blocked);
    ASSERT_TRUE(read.ends_within(kPatience));
    EXPECT_EQ(read.get().status, FT_IO_ERROR);
}

}  // namespace
}  // namespace sim_test
