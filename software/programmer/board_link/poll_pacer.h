// The pace of the polls that wait for a bit of the control register: back to back while the bit
// is due, since a board that answers quickly must not be held up, then, once it is late, at most
// one every PACED_POLL_INTERVAL, so that a board that never gets ready costs the bus that the
// other boards share almost nothing.
#pragma once

#include <chrono>

#include "board_link/stop.h"

inline constexpr std::chrono::milliseconds PACE_POLLS_AFTER{100};
inline constexpr std::chrono::milliseconds PACED_POLL_INTERVAL{5};

class poll_pacer {
public:
    // The wait begins now.
    poll_pacer();

    // Before each poll of the wait: returns at once while the wait is young, else once
    // PACED_POLL_INTERVAL has passed since the poll before. Returns false when `stop` ended it.
    bool before_poll(const stop_token& stop);

    // How long the wait has lasted, on a monotonic clock.
    std::chrono::steady_clock::duration waited() const;

private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_poll_;
};
