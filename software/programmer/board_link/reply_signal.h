// Wakes the reply wait as soon as the notification thread has pushed bytes or flagged an error,
// so a reply is taken when it lands rather than at the next timer tick. The ring itself stays
// lock-free; this only ends a sleep early.
#pragma once

#ifdef _WIN32
// An auto-reset event: MinGW's timed semaphore and condition waits are slow or spin there.
struct reply_signal {
    void* event;
};
#else
#include <condition_variable>
#include <mutex>

struct reply_signal {
    std::mutex mutex;
    std::condition_variable posted;
    bool pending;
};
#endif

// False when the signal cannot be made. Opening an open signal keeps it.
bool reply_signal_open(reply_signal& signal);
void reply_signal_close(reply_signal& signal);

// Producer side: ends a current or the next wait.
void reply_signal_post(reply_signal& signal);

// Consumer side: returns once posted, or after at most about 1 ms.
void reply_signal_wait(reply_signal& signal);
