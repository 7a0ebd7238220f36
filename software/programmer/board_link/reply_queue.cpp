// The reply queue: the ring, the error flag and the wait with its limit and stop.
#include "board_link/reply_queue.h"

#include <algorithm>

#include "board_link/protocol.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A wait asks for at most this at a time, so that a suspension counts at most this much.
constexpr milliseconds LONGEST_STEP{100};
// A step that lasted this much longer than asked was a suspension, not a wait.
constexpr milliseconds SUSPENSION{100};

class platform_clock : public reply_wait_clock {
public:
    steady_clock::time_point now() override { return steady_clock::now(); }
    void wait(reply_signal& signal, milliseconds longest) override {
        reply_signal_wait(signal, longest);
    }
};

uint32_t little_endian(const uint8_t bytes[4]) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// What is left of the limit, rounded up to whole milliseconds: exactly the limit still waits.
milliseconds next_step(steady_clock::duration waited) {
    // The extra millisecond matches the strict time-out test in next_reply_wait_step: after
    // exactly 2000 ms, one more step of 1 ms is asked for. After 1950 ms the step is 51 ms, and at
    // the start 2001 ms is cut to 100 ms.
    const auto left = milliseconds(REPLY_TIMEOUT_MS + 1) - waited;
    return std::clamp(std::chrono::ceil<milliseconds>(left), milliseconds(1), LONGEST_STEP);
}

}  // namespace

uint8_t* reply_queue_open(reply_queue& queue) {
    // Clears a failure left from earlier use, which would otherwise end the first wait that finds
    // no reply in the ring.
    queue.read_error.store(FT_OK, std::memory_order_relaxed);
    if (!reply_signal_open(queue.signal)) {
        return nullptr;
    }
    return ring_init(queue.ring, RING_SIZE);
}

void reply_queue_close(reply_queue& queue) {
    ring_free(queue.ring);
    reply_signal_close(queue.signal);
}

void reply_queue_push(reply_queue& queue, const uint8_t* bytes, uint64_t n) {
    // The bytes go in before the post, so a waiter that it wakes finds them in the ring.
    ring_push(queue.ring, bytes, n);
    reply_signal_post(queue.signal);
}

void reply_queue_fail(reply_queue& queue, FT_STATUS status) {
    // One slot holds the failure: a second one that comes before the waiter looks replaces the
    // first.
    queue.read_error.store(status, std::memory_order_release);
    reply_signal_post(queue.signal);
}

void reply_queue_discard(reply_queue& queue) {
    ring_discard(queue.ring);
}

reply_wait_clock& system_reply_clock() {
    static platform_clock clock;
    return clock;
}

link_status reply_queue_take_word(reply_queue& queue, const stop_token& stop, uint32_t& value,
                                  reply_wait_clock& clock) {
    // A stop posts the same signal as a reply does, so it ends the current wait instead of letting
    // the step run out.
    const stop_callback wake(stop, [&queue] { reply_signal_post(queue.signal); });
    steady_clock::duration waited{};
    for (;;) {
        FT_STATUS error = FT_OK;
        switch (next_reply_wait_step(queue, waited, stop, error)) {
            case reply_wait_step::take_reply: {
                uint8_t bytes[4];
                ring_pop_word(queue.ring, bytes);
                value = little_endian(bytes);
                return {};
            }
            case reply_wait_step::time_out:
                return {link_error::no_reply, FT_OK};
            case reply_wait_step::report_error:
                return {link_error::read_failed, error};
            case reply_wait_step::stop:
                return {link_error::stopped, FT_OK};
            case reply_wait_step::wait:
                break;
        }
        const milliseconds asked = next_step(waited);
        const steady_clock::time_point before = clock.now();
        clock.wait(queue.signal, asked);
        // A wake that brought less than a whole word only adds its time and goes round again, so
        // partial replies do not restart the limit.
        waited += counted_wait(asked, clock.now() - before);
    }
}

reply_wait_step next_reply_wait_step(reply_queue& queue, steady_clock::duration waited,
                                     const stop_token& stop, FT_STATUS& error) {
    // A complete word is looked for first, so a reply already queued is taken even when the limit
    // has passed, a read has failed or a stop was requested.
    if (ring_available(queue.ring) >= 4) {
        return reply_wait_step::take_reply;
    }
    if (waited > milliseconds(REPLY_TIMEOUT_MS)) {
        return reply_wait_step::time_out;
    }
    // The exchange empties the slot, so one failure ends one wait and is not reported again to the
    // next.
    error = queue.read_error.exchange(FT_OK, std::memory_order_acq_rel);
    if (error != FT_OK) {
        return reply_wait_step::report_error;
    }
    return stop.stop_requested() ? reply_wait_step::stop : reply_wait_step::wait;
}

steady_clock::duration counted_wait(steady_clock::duration asked, steady_clock::duration lasted) {
    // With 100 ms asked, a step of 150 ms counts in full, but one of 30 seconds counts as 100 ms.
    return lasted > asked + SUSPENSION ? asked : lasted;
}
