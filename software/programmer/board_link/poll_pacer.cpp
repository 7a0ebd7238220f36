// Paced polls, each pause one that the board's stop ends at once.
#include "board_link/poll_pacer.h"

#include "board_link/pause.h"

using std::chrono::steady_clock;

poll_pacer::poll_pacer() : start_(steady_clock::now()), last_poll_(start_) {}

bool poll_pacer::before_poll(const stop_token& stop) {
    const auto now = steady_clock::now();
    if (now - start_ >= PACE_POLLS_AFTER) {
        const auto due = last_poll_ + PACED_POLL_INTERVAL;
        // With the last poll at 200 ms, a call at 202 ms pauses for 3 ms and one at 206 ms not at
        // all.
        if (now < due && !pause_unless_stopped(stop, due - now)) {
            return false;
        }
    }
    // Read again because of the pause, so the next interval counts from this poll.
    last_poll_ = steady_clock::now();
    return !stop.stop_requested();
}

steady_clock::duration poll_pacer::waited() const {
    return steady_clock::now() - start_;
}
