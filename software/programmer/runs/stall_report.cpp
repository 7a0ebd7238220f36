// The seconds of a long wait, told once each.
#include "runs/stall_report.h"

// Thins frequent calls to one message per whole second: 10.2 s tells 10, 10.9 s nothing, 11.0 s
// tells 11; ended() tells 0 only if a time was told.
void stall_report::waited(std::chrono::steady_clock::duration waited) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited);
    if (seconds < WAITING_SHOWN_AFTER || seconds.count() <= told_) {
        return;
    }
    told_ = static_cast<uint32_t>(seconds.count());
    events_.waiting(told_);
    if (seconds >= STALLED_AFTER && !warned_) {
        warned_ = true;
        events_.stalled(told_);
    }
}

void stall_report::ended() {
    if (told_ > 0) {
        events_.waiting(0);
        told_ = 0;
    }
}
