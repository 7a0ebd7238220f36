// The simulation's locks and condition variables. On Windows those of the C++ library wait on
// kernel objects, and under wine every wait and wake on one is a request to the one wineserver of
// the process, which makes every board's notifications queue behind each other's; the system's
// slim locks and condition variables wait within the process, as the C++ library's do on Linux.
#pragma once

#include <mutex>

#ifdef _WIN32
#include <cstddef>

#include "clock.h"
#else
#include <condition_variable>
#endif

namespace board_sim {

#ifdef _WIN32

class Mutex {
public:
    Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class CondVar;

    // A slim lock, kept opaque so that this header needs no <windows.h>.
    alignas(void*) std::byte lock_[sizeof(void*)];
};

class CondVar {
public:
    CondVar();
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    void notify_one();
    void notify_all();

    void wait(std::unique_lock<Mutex>& lock);

    template <typename Done>
    void wait(std::unique_lock<Mutex>& lock, Done done) {
        while (!done()) {
            wait(lock);
        }
    }

    // Returns at `deadline` or when woken, as the system's timed waits do: in whole milliseconds.
    void wait_until(std::unique_lock<Mutex>& lock, Clock::time_point deadline);

private:
    alignas(void*) std::byte variable_[sizeof(void*)];  // a condition variable, kept opaque
};

#else

using Mutex = std::mutex;
using CondVar = std::condition_variable;

#endif

}  // namespace board_sim
