// Tests of the library flavour whose pipe transfers take a time-out: reads wait at most that
// long, a pipe time-out of 0 takes only what is buffered, and the trace records the argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "timed_library.h"

namespace sim_test {
namespace {

using ::testing::Contains;

// Kept well below kLong (20 s against 60 s), so that a call which ends only through its own long
// time-out fails the test instead of passing late.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr uint32_t kLong = 60000;

struct ReadOutcome {
    FT_STATUS status = FT_OTHER_ERROR;
    std::vector<uint8_t> bytes;
};

ReadOutcome timed_read(FT_HANDLE handle, uint8_t pipe, uint32_t length, uint32_t timeout_ms) {
    std::vector<uint8_t> buffer(length);
    uint32_t transferred = 99;
    ReadOutcome outcome;
    outcome.status =
        timed().read_pipe(handle, pipe, buffer.data(), length, &transferred, timeout_ms);
    // Cuts the buffer to what arrived: a register reply read with length 64 leaves 5 bytes, and a
    // read that times out with nothing leaves none. The count must not exceed the length.
    outcome.bytes.assign(buffer.begin(), buffer.begin() + transferred);
    return outcome;
}

TEST_F(SimTest, TimedReadWaitsAtMostItsTimeOut) {
    struct Case {
        const char* what;
        uint32_t reply_latency_us;
        bool asks;              // a register read before the pipe read
        bool pipe_timeout_off;  // FT_SetPipeTimeout(0x82, 0) first
        uint32_t timeout_ms;
        FT_STATUS status;
        std::vector<uint8_t> bytes;
    };
    // The latencies are microseconds and the time-outs milliseconds: 20000 is a reply after 20 ms,
    // far inside the 60 s of kLong, while 1000000 is one after a full second.
    const Case cases[] = {
        {"nothing due, no wait", 0, false, false, 0, FT_TIMEOUT, {}},
        {"nothing due within the time-out", 0, false, false, 50, FT_TIMEOUT, {}},
        {"a reply that comes within the time-out", 20000, true, false, kLong, FT_OK,
         reply_frame(1)},
        {"a reply already there, no wait", 0, true, false, 0, FT_OK, reply_frame(1)},
        // The reply would come long before the call's time-out, but only after the read.
        {"a pipe time-out of 0 takes only what is there",
         1000000,
         true,
         true,
         kLong,
         FT_TIMEOUT,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own scenario, such as {"board": {"reply_latency_us": 20000}}, and
        // does so before listing and opening. The board is closed at the end of the round, ready
        // for the next scenario.
        use_scenario(R"({"board": {"reply_latency_us": )" + std::to_string(c.reply_latency_us) +
                     "}}");
        ASSERT_EQ(list(), 1U);
        open();
        restart(true);
        if (c.pipe_timeout_off) {
            // Set before the command goes out, so the setting is in force by the time the read
            // starts.
            EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, 0x82, 0), FT_OK);
        }
        if (c.asks) {
            // Without a command no reply is due, which is what the first two cases rely on to time
            // out.
            send(read_command(kRegMode));
        }
        ReadOutcome outcome = timed_read(handle_, 0x82, 64, c.timeout_ms);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.bytes, c.bytes);
        close();
    }
}

TEST_F(SimTest, AnAbortOrTheCloseEndsAWaitingTimedRead) {
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    // Both endings must give the waiting read the same status, FT_IO_ERROR rather than FT_TIMEOUT.
    const Case cases[] = {
        {"abort", [this] { ft().FT_AbortPipe(handle_, 0x83); }},
        {"close", [this] { close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(list(), 1U);
        open();
        WaitingCall read = waiting_read(handle_, 0x83, 8);
        // The read must be seen waiting before it is ended; otherwise the abort or close could
        // come before the read began, and the test would show nothing about a waiting one.
        ASSERT_TRUE(read.waits());
        c.end();
        ASSERT_TRUE(read.ends_within(kPatience));
        EXPECT_EQ(read.get().status, FT_IO_ERROR);
        // The close case has already closed the board through its own ending; after the abort it
        // is still open and has to be closed before the next round opens it.
        if (handle_ != nullptr) {
            close();
        }
    }
}

TEST_F(SimTest, BlockedTimedWriteEndsAtTheShorterOfItsTimeOuts) {
    struct Case {
        const char* what;
        std::optional<uint32_t> pipe_timeout_ms;
        uint32_t timeout_ms;
    };
    // The order matters, because the board is opened once for all cases and a pipe time-out stays
    // set: the two cases without one come first. The third then sets 200 ms against a call of 60
    // s, and the fourth replaces it with 60 s against a call of 200 ms, so both should end after
    // about 200 ms.
    const Case cases[] = {
        {"a time-out of 0 does not wait", std::nullopt, 0},
        {"the call's time-out", std::nullopt, 200},
        {"the pipe's shorter time-out", 200, kLong},
        {"the call's shorter time-out", kLong, 200},
    };
    // With "repeat" the fault blocks each write to pipe 2, not just the first, so a single
    // scenario serves all the cases and the final abort.
    use_scenario(
        R"({"faults": [{"call": "FT_WritePipe", "pipe": 2, "block": true, "repeat": true}]})");
    ASSERT_EQ(list(), 1U);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pipe_timeout_ms) {
            EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, kDataPipe, *c.pipe_timeout_ms), FT_OK);
        }
        // The lambda holds copies of the handle and the time-out and owns its chunk, so the
        // blocked call depends on nothing that the loop changes.
        WaitingCall write = start(handle_, [handle = handle_, timeout_ms = c.timeout_ms] {
            std::vector<uint8_t> chunk(16);
            Waited waited;
            waited.status = timed().write_pipe(handle, kDataPipe, chunk.data(), 16,
                                               &waited.transferred, timeout_ms);
            return waited;
        });
        // Taking the longer of the two time-outs would need 60 s and fail here.
        ASSERT_TRUE(write.ends_within(kPatience));
        Waited waited = write.get();
        EXPECT_EQ(waited.status, FT_TIMEOUT);
        EXPECT_EQ(waited.transferred, 0U);
    }

    // A pipe time-out of 0 is none for a write: only the abort ends it.
    EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, kDataPipe, 0), FT_OK);
    WaitingCall write = waiting_write(handle_, kDataPipe, 16);
    // Had the pipe's 0 been taken as "do not wait", the write would already have ended.
    ASSERT_TRUE(write.waits());
    EXPECT_EQ(ft().FT_AbortPipe(handle_, kDataPipe), FT_OK);
    ASSERT_TRUE(write.ends_within(kPatience));
    EXPECT_EQ(write.get().status, FT_IO_ERROR);
    close();
    EXPECT_THAT(tagged_trace(), Contains("FT_WritePipe pipe=0x02 length=16 transferred=0 "
                                         "timeout=200 dev=VK000001 -> 19"));
}

TEST_F(SimTest, TimedTransfersTraceTheirTimeOutAndAsynchronousWritesAreRefused) {
    // The fault returns status 19, which is FT_TIMEOUT, so the data write below times out without
    // a real wait.
    use_scenario(R"({"faults": [{"call": "FT_WritePipe", "pipe": 2, "status": 19}]})");
    ASSERT_EQ(list(), 1U);
    open();
    restart(true);
    std::vector<uint8_t> command = read_command(kRegId);
    uint32_t transferred = 0;
    EXPECT_EQ(timed().write_pipe(handle_, kCommandPipe, command.data(), 5, &transferred, 7), FT_OK);
    EXPECT_EQ(transferred, 5U);
    EXPECT_EQ(timed_read(handle_, 0x82, 8, 1000).bytes, reply_frame(0x4B4C5900));
    std::vector<uint8_t> chunk(16);
    EXPECT_EQ(timed().write_pipe(handle_, kDataPipe, chunk.data(), 16, &transferred, 1000),
              FT_TIMEOUT);
    EXPECT_EQ(transferred, 0U);
    // The call is exported but refuses to work: it returns 0x11 even with valid arguments and a
    // null last one.
    EXPECT_EQ(timed().write_pipe_async(handle_, kDataPipe, chunk.data(), 16, &transferred, nullptr),
              0x11U);
    // The trace is buffered and the close brings it to the file, so the lines are read only
    // afterwards.
    close();
    std::vector<std::string> lines = tagged_trace();
    // The timeout field repeats the argument of each call, here 7, even when the transfer had no
    // need to wait.
    EXPECT_THAT(lines, Contains("FT_WritePipe pipe=0x03 length=5 transferred=5 data=02000000f0 "
                                "timeout=7 dev=VK000001 -> 0"));
    EXPECT_THAT(
        lines,
        Contains("FT_ReadPipe pipe=0x82 length=8 transferred=5 timeout=1000 dev=VK000001 -> 0"));
    EXPECT_THAT(
        lines,
        Contains("FT_WritePipe pipe=0x02 length=16 transferred=0 timeout=1000 dev=VK000001 -> 19"));
}

}  // namespace
}  // namespace sim_test
