// Tests of the notification thread: how replies are announced and read, and that no callback
// runs once FT_ClearNotificationCallback or FT_Close has returned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;

// Builds on the test side what reply_prefix with reply_prefix_repeat makes the board send; zero
// times gives an empty vector.
std::vector<uint8_t> repeated(std::vector<uint8_t> pattern, size_t times) {
    std::vector<uint8_t> all;
    for (size_t i = 0; i < times; ++i) {
        all.insert(all.end(), pattern.begin(), pattern.end());
    }
    return all;
}

TEST_F(SimTest, ReplyAnnouncedByteByByte) {
    use_scenario(R"({"board": {"notify_max": 1, "reply_prefix": "016f6b00"}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    send(read_command(kRegMode));
    std::vector<uint8_t> expected = concat({{0x01, 0x6F, 0x6B, 0x00}, reply_frame(1)});
    EXPECT_EQ(receiver.wait_for_bytes(expected.size()), expected);
    close();
    // The 4 prefix bytes and the 5-byte frame make nine notifications of length 1. The list is
    // compared after close(), when no further callback can add to it.
    EXPECT_EQ(receiver.notified(), std::vector<uint32_t>(expected.size(), 1));
    EXPECT_THAT(trace(), Contains("notify pipe=0x82 length=1"));
}

TEST_F(SimTest, BurstLargerThanOneReadIsAnnouncedWholeAndReadInPieces) {
    // 10000 prefix bytes and the 5-byte frame become readable at once.
    use_scenario(R"({"board": {"reply_prefix": "55aa", "reply_prefix_repeat": 5000}})");
    const std::vector<uint8_t> expected = concat({repeated({0x55, 0xAA}, 5000), reply_frame(3)});
    struct Case {
        uint32_t piece;
        bool one_read_per_call;
        std::vector<uint32_t> notified;
    };
    // With 4096-byte pieces and one read per call, 10005 - 4096 leaves 5909 to announce, and 5909
    // - 4096 leaves 1813, which the third call takes whole. With 8192 the first call reads twice,
    // 8192 and then 1813, so nothing is left to announce.
    const Case cases[] = {
        {8192, false, {10005}},             // every piece read within the one call
        {4096, true, {10005, 5909, 1813}},  // what is left unread is announced again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        ASSERT_EQ(list(), 1U);
        open();
        Receiver receiver;
        receiver.piece = c.piece;
        receiver.one_read_per_call = c.one_read_per_call;
        restart(true);
        send(read_command(kRegVersion));
        // Registered only after the command is sent, unlike in the other tests, so that the first
        // announcement covers the whole burst rather than a part of it.
        listen(receiver);
        EXPECT_EQ(receiver.wait_for_bytes(expected.size()), expected);
        close();
        EXPECT_EQ(receiver.notified(), c.notified);
    }
}

TEST_F(SimTest, ClearWaitsForTheRunningCallbackAndLaterDataWaitsForTheNext) {
    use_scenario(R"({"board": {"notify_max": 1}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver first;
    first.linger = std::chrono::milliseconds(20);
    listen(first);
    restart(true);
    send(read_command(kRegMode));
    // Waiting for a byte first means the clear comes once callbacks have begun, with the linger
    // making it likely to meet one still running.
    first.wait_for_bytes(1);
    clear_notification_callback(handle_);
    // Set only once the clear has returned, so calls_after_close counts just the callbacks that
    // break the promise.
    first.closed = true;
    EXPECT_FALSE(first.in_callback) << "FT_ClearNotificationCallback returned during a callback";
    // This reply arrives with no callback registered; the pause gives a stray call time to show
    // itself.
    send(read_command(kRegVersion));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(first.calls_after_close, 0);

    Receiver second;
    listen(second);
    std::vector<uint8_t> delivered = first.bytes();
    // How far the first receiver got depends on timing, so only the sum is fixed: two 5-byte
    // frames. If it read 2 bytes, the second must deliver the other 8, and joining them in that
    // order shows that none was lost, repeated or reordered.
    std::vector<uint8_t> rest = second.wait_for_bytes(10 - delivered.size());
    delivered.insert(delivered.end(), rest.begin(), rest.end());
    EXPECT_EQ(delivered, concat({reply_frame(1), reply_frame(3)}));
    close();
}

TEST_F(SimTest, CloseJoinsTheNotificationThread) {
    // Thousands of one-byte notifications: the thread is sure to be busy when FT_Close comes.
    use_scenario(
        R"({"board": {"notify_max": 1, "reply_prefix": "55", "reply_prefix_repeat": 5000}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    // At 1 ms a callback, the 5005 notifications would take about five seconds, while close()
    // comes after some three bytes.
    receiver.linger = std::chrono::milliseconds(1);
    listen(receiver);
    restart(true);
    send(read_command(kRegMode));
    receiver.wait_for_bytes(3);
    close();
    receiver.closed = true;
    EXPECT_FALSE(receiver.in_callback) << "FT_Close returned during a callback";
    // Counted after FT_Close, so that a call arriving during the pause below changes the number.
    size_t calls = receiver.calls();

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(receiver.calls_after_close, 0);
    EXPECT_EQ(receiver.calls(), calls);
    EXPECT_EQ(trace().back(), "FT_Close -> 0") << "nothing may be notified after FT_Close";
}

}  // namespace
}  // namespace sim_test
