// The stoppable sleep, on a condition variable that the stop notifies.
#include "board_link/pause.h"

#include <condition_variable>
#include <mutex>

bool pause_unless_stopped(const stop_token& stop, std::chrono::steady_clock::duration duration) {
    std::mutex mutex;
    std::condition_variable woken;
    bool stopped = false;
    const stop_callback wake(stop, [&] {
        {
            const std::lock_guard<std::mutex> hold(mutex);
            stopped = true;
        }
        woken.notify_one();
    });
    {
        // Released before `wake` goes: a stop's callbacks run under its lock, and take this one.
        std::unique_lock<std::mutex> lock(mutex);
        woken.wait_for(lock, duration, [&] { return stopped; });
    }
    return !stop.stop_requested();
}
