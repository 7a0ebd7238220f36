// The stop that waits take: callbacks run once, at the request or at once after it, never after
// their removal; and registrations that come and go while the stop is requested never hang.
#include "board_link/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board_link/pause.h"

namespace {

TEST(Stop, CallbacksRunOnceAtTheRequestOrAtOnceAfterIt) {
    stop_source source;
    const stop_token token = source.get_token();
    int before = 0;
    int removed = 0;
    {
        const stop_callback gone(token, [&] { ++removed; });
    }
    const stop_callback early(token, [&] { ++before; });
    EXPECT_FALSE(token.stop_requested());
    source.request_stop();
    source.request_stop();
    EXPECT_TRUE(token.stop_requested());
    EXPECT_EQ(before, 1);
    EXPECT_EQ(removed, 0);
    int after = 0;
    const stop_callback late(token, [&] { ++after; });
    EXPECT_EQ(after, 1);
    // A token of no source is never stopped, and its callbacks never run.
    int never = 0;
    const stop_callback none(stop_token{}, [&] { ++never; });
    EXPECT_FALSE(stop_token{}.stop_requested());
    EXPECT_EQ(never, 0);
}

// Waits that register and remove their callbacks over and over while the stop comes: each ends,
// and no removal waits for ever on a callback that already ran.
TEST(Stop, WaitsThatComeAndGoAroundTheRequestAllEnd) {
    for (int round = 0; round < 50; ++round) {
        stop_source source;
        std::atomic<int> ended{0};
        std::vector<std::thread> waits;
        for (int i = 0; i < 8; ++i) {
            waits.emplace_back([&, token = source.get_token()] {
                while (pause_unless_stopped(token, std::chrono::milliseconds(1))) {
                }
                ++ended;
            });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        source.request_stop();
        for (std::thread& wait : waits) {
            wait.join();
        }
        EXPECT_EQ(ended.load(), 8);
    }
}

}  // namespace
