// Reply signal on a condition variable, with a flag so that a post before the wait is not lost.
#include <chrono>

#include "board_link/reply_signal.h"

bool reply_signal_open(reply_signal& signal) {
    signal.pending = false;
    return true;
}

void reply_signal_close(reply_signal&) {}

void reply_signal_post(reply_signal& signal) {
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        signal.pending = true;
    }
    signal.posted.notify_one();
}

void reply_signal_wait(reply_signal& signal) {
    std::unique_lock<std::mutex> lock(signal.mutex);
    signal.posted.wait_for(lock, std::chrono::milliseconds(1),
                           [&signal] { return signal.pending; });
    signal.pending = false;
}
