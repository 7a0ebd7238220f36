// The process-wide stop flag, and a sleep that a stop ends within a few milliseconds.
#include "board_link/interruption.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

}  // namespace

void request_stop() {
    stop.store(true, std::memory_order_relaxed);
}

bool stop_requested() {
    return stop.load(std::memory_order_relaxed);
}

bool pause_unless_stopped(int ms) {
    // Short slices: a signal handler cannot wake a waiting thread, and a slice costs next to no
    // CPU.
    constexpr auto slice = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (stop_requested()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return true;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, slice));
    }
}
