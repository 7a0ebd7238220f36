// The order in which a waiting register read looks at the ring, its limit and a flagged error.
#include <gtest/gtest.h>

#include <chrono>

#include "board_link/connection.h"
#include "board_link/registers.h"

namespace {

using std::chrono::milliseconds;

TEST(ReplyWait, AReplyComesFirstThenTheLimitThenAFlaggedError) {
    struct {
        const char* what;
        bool reply_in_ring;
        bool error_flagged;
        milliseconds waited;
        reply_wait_step step;
        bool still_flagged;
    } const cases[] = {
        {"a reply beats an error and the limit", true, true, milliseconds(5000),
         reply_wait_step::take_reply, true},
        {"past the limit, the error waits for the next read", false, true, milliseconds(2001),
         reply_wait_step::time_out, true},
        {"exactly the limit still waits", false, false, milliseconds(2000), reply_wait_step::wait,
         false},
        {"within the limit an error is reported once", false, true, milliseconds(2000),
         reply_wait_step::report_error, false},
        {"nothing yet", false, false, milliseconds(0), reply_wait_step::wait, false},
    };
    for (const auto& c : cases) {
        board_connection conn{};
        ASSERT_NE(ring_init(conn.ring, RING_SIZE), nullptr);
        if (c.reply_in_ring) {
            const uint8_t value[4] = {1, 0, 0, 0};
            ring_push(conn.ring, value, sizeof value);
        }
        conn.read_error = c.error_flagged ? 1 : 0;
        EXPECT_EQ(next_reply_wait_step(conn, c.waited), c.step) << c.what;
        EXPECT_EQ(conn.read_error.load() != 0, c.still_flagged) << c.what;
        close_connection(conn);
    }
}

}  // namespace
