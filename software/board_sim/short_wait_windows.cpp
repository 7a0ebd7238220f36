// Polling the clock on a few threads at once, sleeping on the others.
#include "short_wait.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// The system's own sleep, timed in units of 100 ns; the Win32 sleeps take milliseconds.
extern "C" __declspec(dllimport) LONG WINAPI
    NtDelayExecution(BOOLEAN alertable, const LARGE_INTEGER* interval);

namespace board_sim {

namespace {

std::atomic<unsigned> polling{0};

// One thread polls for every eight processors at most, and one at least.
unsigned polling_budget() {
    static const unsigned budget = std::max(1U, std::thread::hardware_concurrency() / 8);
    return budget;
}

bool start_polling() {
    unsigned now = polling.load(std::memory_order_relaxed);
    while (now < polling_budget()) {
        if (polling.compare_exchange_weak(now, now + 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void wait_briefly_until(Clock::time_point due) {
    if (start_polling()) {
        while (Clock::now() < due) {
            YieldProcessor();
        }
        polling.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>>(
            due - Clock::now());
    if (left.count() > 0) {
        LARGE_INTEGER interval;
        interval.QuadPart = -left.count();  // negative: relative to now
        NtDelayExecution(FALSE, &interval);
    }
}

}  // namespace board_sim
