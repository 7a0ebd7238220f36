// Wakes the run's reply wait as soon as the notification thread has pushed bytes or flagged an
// error, or the board's stop was requested, so that a reply is taken when it lands rather than at
// the next timer tick. The reply ring itself stays lock-free; this only ends a wait early.
#pragma once

#include <chrono>

#ifdef _WIN32
// A word that the system's wait on an address sleeps on, in memory of its own: MinGW's timed
// semaphore spins, and its condition variable and an event each cost a round trip to the kernel
// (under wine, to its one server thread) for every reply of every board. Each board's word has an
// address of its own on the heap, since words that share their offset in a page may share the
// system's queue of waiters.
struct reply_signal {
    struct state;
    state* shared = nullptr;
};
#else
#include <condition_variable>
#include <mutex>

struct reply_signal {
    std::mutex mutex;
    std::condition_variable posted;
    bool pending = false;
};
#endif

// False when the signal cannot be made. Opening an open signal keeps it.
bool reply_signal_open(reply_signal& signal);
void reply_signal_close(reply_signal& signal);

// Ends a current or the next wait.
void reply_signal_post(reply_signal& signal);

// Returns once posted (also by a post made before the call), or after at most about `longest`.
void reply_signal_wait(reply_signal& signal, std::chrono::milliseconds longest);
