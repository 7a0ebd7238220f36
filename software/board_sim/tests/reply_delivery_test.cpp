// Tests of replies delivered as some bridges and boards deliver them: notifications that announce
// more than has arrived, replies that alternate between the IN pipes, and what that does to a
// receiver that insists on the announced count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;

TEST_F(SimTest, NotificationsAnnounceTheExtraBytesButReadsGetWhatIsDue) {
    use_scenario(R"({"board": {"notify_extra": 3}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    receiver.one_read_per_call = true;
    listen(receiver);
    restart(true);
    EXPECT_EQ(read_register(receiver, kRegMode), 1U);
    close();
    EXPECT_EQ(receiver.notified(), std::vector<uint32_t>{8});
    EXPECT_EQ(receiver.reads(), std::vector<FT_STATUS>{FT_OK});
    EXPECT_THAT(trace(), Contains("notify pipe=0x82 length=8"));
    EXPECT_THAT(trace(), Contains("FT_ReadPipe pipe=0x82 length=8 transferred=5 -> 0"));
}

TEST_F(SimTest, AlternatingRepliesGoOutOnBothInPipesInTurn) {
    use_scenario(R"({"board": {"reply_pipe": "alternate", "reply_prefix": "55",
                               "boots": [{"banner": "aa"}]}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    receiver.wait_for_bytes(1);
    for (uint32_t address : {kRegId, kRegMode, kRegVersion}) {
        size_t before = receiver.bytes().size();
        send(read_command(address));
        receiver.wait_for_bytes(before + 6);
    }
    restart(true);  // a restart begins again on 0x82
    receiver.wait_for_bytes(20);
    send(read_command(kRegMode));
    receiver.wait_for_bytes(26);
    close();
    EXPECT_EQ(receiver.bytes(), concat({{0xAA, 0x55},
                                        reply_frame(0x4B4C5900),
                                        {0x55},
                                        reply_frame(1),
                                        {0x55},
                                        reply_frame(3),
                                        {0xAA, 0x55},
                                        reply_frame(1)}));
    EXPECT_THAT(receiver.notified_pipes(), ElementsAre(0x82, 0x82, 0x83, 0x82, 0x82, 0x82));
}

// With blocking reads, an announcement beyond what has arrived and replies on both pipes in turn,
// a receiver that reads on until it has the announced count waits on one pipe for bytes that come
// on the other: it stalls until the close ends its read. One read per notification gets them all.
TEST_F(SimTest, AReceiverThatWaitsForTheAnnouncedCountStallsOnAlternatingReplies) {
    use_scenario(R"({"board": {"blocking_reads": true, "notify_extra": 4,
                               "reply_pipe": "alternate"}})");
    struct Case {
        bool one_read_per_call;
        bool replies_arrive;
        std::vector<FT_STATUS> reads;
    };
    const Case cases[] = {
        {false, false, {FT_OK, FT_IO_ERROR}},
        {true, true, {FT_OK, FT_OK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.one_read_per_call ? "one read per notification" : "reading on");
        ASSERT_EQ(list(), 1U);
        open();
        Receiver receiver;
        receiver.one_read_per_call = c.one_read_per_call;
        listen(receiver);
        restart(true);
        send(read_command(kRegId));
        send(read_command(kRegMode));
        EXPECT_EQ(receiver.received_within(10, std::chrono::seconds(2)), c.replies_arrive);
        close();  // returns only once the stalled read, and with it the callback, has ended
        EXPECT_FALSE(receiver.in_callback);
        EXPECT_EQ(receiver.reads(), c.reads);
        if (c.replies_arrive) {
            EXPECT_EQ(receiver.bytes(), concat({reply_frame(0x4B4C5900), reply_frame(1)}));
            EXPECT_EQ(receiver.notified_pipes(), (std::vector<uint8_t>{0x82, 0x83}));
        }
    }
}

}  // namespace
}  // namespace sim_test
