// What a board's run tells its form of a wait for the board's ready or busy bit that goes on: how
// long it has lasted, every second once that is worth showing, and one warning a wait once the
// board has surely stopped making progress. The run has no other word for it: --time-limit is
// what fails such a board.
#pragma once

#include <chrono>
#include <cstdint>

#include "report/board_events.h"

inline constexpr std::chrono::seconds WAITING_SHOWN_AFTER{10};
inline constexpr std::chrono::seconds STALLED_AFTER{60};

class stall_report {
public:
    explicit stall_report(board_events& events) : events_(events) {}

    // The wait has lasted `waited` so far, on a monotonic clock.
    void waited(std::chrono::steady_clock::duration waited);

    // The bit came, or the wait ended otherwise.
    void ended();

private:
    board_events& events_;
    uint32_t told_ = 0;  // the seconds told last
    bool warned_ = false;
};
