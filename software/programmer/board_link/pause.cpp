// The stoppable sleep, on a condition variable that the stop notifies.
#include "board_link/pause.h"

#include <condition_variable>
#include <mutex>

bool pause_unless_stopped(std::stop_token stop, std::chrono::milliseconds duration) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> lock(mutex);
    woken.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}
