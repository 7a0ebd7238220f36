// Reply signal on a word of its own that the wait sleeps on within the process, the post setting
// it before it wakes the wait, so that a post before the wait is not lost.
#include <windows.h>

#include <atomic>
#include <new>

#include "board_link/reply_signal.h"

// A cache line each, so that boards polling at once do not share one.
struct alignas(64) reply_signal::state {
    std::atomic<LONG> pending{0};
};

static_assert(sizeof(std::atomic<LONG>) == sizeof(LONG), "the system waits on the word itself");

bool reply_signal_open(reply_signal& signal) {
    if (signal.shared == nullptr) {
        signal.shared = new (std::nothrow) reply_signal::state;
    }
    return signal.shared != nullptr;
}

void reply_signal_close(reply_signal& signal) {
    delete signal.shared;
    signal.shared = nullptr;
}

void reply_signal_post(reply_signal& signal) {
    reply_signal::state& s = *signal.shared;
    s.pending.store(1);
    WakeByAddressSingle(&s.pending);
}

void reply_signal_wait(reply_signal& signal, std::chrono::milliseconds longest) {
    reply_signal::state& s = *signal.shared;
    if (s.pending.exchange(0) != 0) {
        return;
    }
    // One wait: a wake-up that comes early, or none, ends the step, and the caller looks.
    LONG none = 0;
    WaitOnAddress(&s.pending, &none, sizeof none, static_cast<DWORD>(longest.count()));
    s.pending.store(0);
}
