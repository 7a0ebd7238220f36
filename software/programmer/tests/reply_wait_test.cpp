// The reply wait: the order in which it looks at the queue, its limit and a flagged error, the
// limit measured on a clock whatever the timer's steps, and the stop that ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "board_link/protocol.h"
#include "board_link/reply_queue.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class open_queue {
public:
    open_queue() { EXPECT_NE(reply_queue_open(queue), nullptr); }
    ~open_queue() { reply_queue_close(queue); }
    open_queue(const open_queue&) = delete;
    open_queue& operator=(const open_queue&) = delete;

    reply_queue queue{};
};

TEST(ReplyWait, AReplyComesFirstThenTheLimitThenAFlaggedErrorThenTheStop) {
    struct {
        const char* what;
        bool reply_in_queue;
        bool error_flagged;
        bool stopped;
        milliseconds waited;
        reply_wait_step step;
        bool still_flagged;
    } const cases[] = {
        {"a reply beats an error and the limit", true, true, true, milliseconds(5000),
         reply_wait_step::take_reply, true},
        {"past the limit, the error waits for the next read", false, true, false,
         milliseconds(2001), reply_wait_step::time_out, true},
        {"exactly the limit still waits", false, false, false, milliseconds(2000),
         reply_wait_step::wait, false},
        {"within the limit an error is reported once", false, true, true, milliseconds(2000),
         reply_wait_step::report_error, false},
        {"a stop ends the wait", false, false, true, milliseconds(0), reply_wait_step::stop, false},
        {"nothing yet", false, false, false, milliseconds(0), reply_wait_step::wait, false},
    };
    for (const auto& c : cases) {
        open_queue q;
        if (c.reply_in_queue) {
            const uint8_t value[4] = {1, 0, 0, 0};
            reply_queue_push(q.queue, value, sizeof value);
        }
        if (c.error_flagged) {
            reply_queue_fail(q.queue, FT_IO_ERROR);
        }
        stop_source stop;
        if (c.stopped) {
            stop.request_stop();
        }
        FT_STATUS error = FT_OK;
        EXPECT_EQ(next_reply_wait_step(q.queue, c.waited, stop.get_token(), error), c.step)
            << c.what;
        EXPECT_EQ(q.queue.read_error.load() != FT_OK, c.still_flagged) << c.what;
        EXPECT_EQ(error, c.step == reply_wait_step::report_error ? FT_IO_ERROR : FT_OK) << c.what;
    }
}

// A clock that moves only when the wait waits, by the given steps: a system whose timer sleeps
// a whole tick whatever it is asked, a process suspended in the middle of a wait.
class stepping_clock : public reply_wait_clock {
public:
    explicit stepping_clock(milliseconds step) : step_(step) {}

    steady_clock::time_point now() override { return now_; }
    void wait(reply_signal&, milliseconds) override {
        ++waits;
        now_ += waits == suspended_at ? suspension : step_;
        if (waits == reply_at && reply != nullptr) {
            const uint8_t value[4] = {0x78, 0x56, 0x34, 0x12};
            reply_queue_push(*reply, value, sizeof value);
        }
    }
    milliseconds elapsed() const {
        return std::chrono::duration_cast<milliseconds>(now_ - steady_clock::time_point{});
    }

    int waits = 0;
    int suspended_at = 0;
    milliseconds suspension{0};
    int reply_at = 0;
    reply_queue* reply = nullptr;

private:
    milliseconds step_;
    steady_clock::time_point now_{};
};

TEST(ReplyWait, TheLimitIsTwoSecondsOnTheClockWhateverTheTimerTicks) {
    // 15.6 ms is a default Windows timer tick; 1 ms a fine one.
    for (const milliseconds tick : {milliseconds(1), milliseconds(15), milliseconds(16)}) {
        open_queue q;
        stepping_clock clock(tick);
        uint32_t value = 7;
        const link_status result = reply_queue_take_word(q.queue, {}, value, clock);
        EXPECT_EQ(result.error, link_error::no_reply) << tick.count();
        EXPECT_EQ(value, 7u) << "a failed read leaves the caller's value";
        EXPECT_GT(clock.elapsed(), milliseconds(REPLY_TIMEOUT_MS)) << tick.count();
        EXPECT_LE(clock.elapsed(), milliseconds(REPLY_TIMEOUT_MS) + tick) << tick.count();
    }
}

TEST(ReplyWait, ASuspensionDoesNotCountAndItsReplyIsTaken) {
    open_queue q;
    stepping_clock clock(milliseconds(15));
    clock.suspended_at = 10;
    clock.suspension = milliseconds(30000);
    uint32_t value = 0;
    EXPECT_EQ(reply_queue_take_word(q.queue, {}, value, clock).error, link_error::no_reply);
    // Only the time spent waiting counts: the limit comes about two seconds after the suspension.
    EXPECT_GT(clock.elapsed(), milliseconds(30000) + milliseconds(1800));

    open_queue replied;
    stepping_clock with_reply(milliseconds(15));
    with_reply.suspended_at = 3;
    with_reply.suspension = milliseconds(30000);
    with_reply.reply_at = 3;
    with_reply.reply = &replied.queue;
    ASSERT_TRUE(reply_queue_take_word(replied.queue, {}, value, with_reply).ok());
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(with_reply.waits, 3);
}

TEST(ReplyWait, CountsWhatAStepLastedUnlessItLastedFarLongerThanAsked) {
    EXPECT_EQ(counted_wait(milliseconds(1), milliseconds(16)), milliseconds(16));
    EXPECT_EQ(counted_wait(milliseconds(100), milliseconds(109)), milliseconds(109));
    EXPECT_EQ(counted_wait(milliseconds(100), milliseconds(150)), milliseconds(150));
    EXPECT_EQ(counted_wait(milliseconds(100), milliseconds(5000)), milliseconds(100));
}

// The system's clock and signal, saying when the read first waits on them.
class announcing_clock : public reply_wait_clock {
public:
    steady_clock::time_point now() override { return system_reply_clock().now(); }
    void wait(reply_signal& signal, milliseconds longest) override {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            waiting_ = true;
        }
        began_.notify_all();
        system_reply_clock().wait(signal, longest);
    }
    // Whether the read waits, or did, within a generous time.
    bool waited() {
        std::unique_lock<std::mutex> hold(mutex_);
        return began_.wait_for(hold, std::chrono::seconds(20), [this] { return waiting_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable began_;
    bool waiting_ = false;
};

TEST(ReplyWait, AStopEndsAWaitAtOnce) {
    open_queue q;
    stop_source stop;
    announcing_clock clock;
    // Once the read waits, however late a loaded machine runs this thread: it is the stop that
    // ends the wait, not the look before it.
    std::thread stopper([&] {
        EXPECT_TRUE(clock.waited());
        stop.request_stop();
    });
    uint32_t value = 0;
    // On the real clock: without the stop this would wait two seconds.
    EXPECT_EQ(reply_queue_take_word(q.queue, stop.get_token(), value, clock).error,
              link_error::stopped);
    stopper.join();
}

}  // namespace
