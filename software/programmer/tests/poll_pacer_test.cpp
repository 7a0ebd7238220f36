// The polls of a wait for the board's bit: paced once the wait is long, and a stop ends the pace.
#include "board_link/poll_pacer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using std::chrono::steady_clock;

TEST(PollPacer, OnceTheWaitIsLongPollsComeAtMostOneEveryInterval) {
    const stop_source never;
    poll_pacer pacer;
    std::this_thread::sleep_for(PACE_POLLS_AFTER);
    ASSERT_TRUE(pacer.before_poll(never.get_token()));
    const auto first = steady_clock::now();
    constexpr int POLLS = 20;
    for (int i = 0; i < POLLS; ++i) {
        ASSERT_TRUE(pacer.before_poll(never.get_token()));
    }
    EXPECT_GE(steady_clock::now() - first, POLLS * PACED_POLL_INTERVAL);
    EXPECT_GE(pacer.waited(), PACE_POLLS_AFTER + POLLS * PACED_POLL_INTERVAL);
}

TEST(PollPacer, AStopEndsTheWait) {
    stop_source stop;
    poll_pacer pacer;
    EXPECT_TRUE(pacer.before_poll(stop.get_token())) << "a young wait goes on";
    std::this_thread::sleep_for(PACE_POLLS_AFTER);
    // Requested while the pacer pauses, or before: the wait ends at that poll.
    std::thread requester([&] {
        std::this_thread::sleep_for(4 * PACED_POLL_INTERVAL);
        stop.request_stop();
    });
    while (pacer.before_poll(stop.get_token())) {
    }
    requester.join();
    EXPECT_FALSE(pacer.before_poll(stop.get_token()));
    poll_pacer young;
    EXPECT_FALSE(young.before_poll(stop.get_token()));
}

}  // namespace
