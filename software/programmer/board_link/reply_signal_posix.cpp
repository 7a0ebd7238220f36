// Reply signal on a condition variable, with a flag so that a post before the wait is not lost.
#include "board_link/reply_signal.h"

bool reply_signal_open(reply_signal& signal) {
    const std::lock_guard<std::mutex> hold(signal.mutex);
    signal.pending = false;
    return true;
}

void reply_signal_close(reply_signal&) {}

void reply_signal_post(reply_signal& signal) {
    {
        const std::lock_guard<std::mutex> hold(signal.mutex);
        signal.pending = true;
    }
    signal.posted.notify_one();
}

void reply_signal_wait(reply_signal& signal, std::chrono::milliseconds longest) {
    std::unique_lock<std::mutex> lock(signal.mutex);
    signal.posted.wait_for(lock, longest, [&signal] { return signal.pending; });
    signal.pending = false;
}
