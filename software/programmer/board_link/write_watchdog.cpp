// The write watchdog's thread: a long sleep while writes go well, aborts when they do not.
#include "board_link/write_watchdog.h"

#include <algorithm>

namespace {

constexpr std::chrono::seconds LOOK_INTERVAL{1};
// A call that started just before an abort still blocks: abort again until the write gives up.
constexpr std::chrono::milliseconds ABORT_AGAIN{100};

}  // namespace

write_watchdog::write_watchdog(FT_HANDLE handle, stop_token stop,
                               std::chrono::milliseconds stall_limit)
    : handle_(handle),
      stop_(std::move(stop)),
      stall_limit_(stall_limit),
      thread_(&write_watchdog::watch, this),
      on_stop_(stop_, [this] {
          { const std::lock_guard<std::mutex> hold(mutex_); }
          wake_.notify_all();
      }) {}

write_watchdog::~write_watchdog() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void write_watchdog::begin(uint8_t pipe) {
    const std::lock_guard<std::mutex> hold(mutex_);
    pipe_ = pipe;
    last_progress_ = std::chrono::steady_clock::now();
    verdict_ = verdict::none;
}

void write_watchdog::call_starts() {
    const std::lock_guard<std::mutex> hold(mutex_);
    in_call_ = true;
}

void write_watchdog::call_returned(bool took_bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    in_call_ = false;
    if (took_bytes) {
        last_progress_ = std::chrono::steady_clock::now();
    }
}

void write_watchdog::end() {
    const std::lock_guard<std::mutex> hold(mutex_);
    in_call_ = false;
}

write_watchdog::verdict write_watchdog::aborted() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return verdict_;
}

void write_watchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        const bool stopped = stop_.stop_requested();
        const auto stall_at = last_progress_ + stall_limit_;
        if (in_call_ && (stopped || std::chrono::steady_clock::now() >= stall_at)) {
            if (verdict_ == verdict::none) {
                verdict_ = stopped ? verdict::stopped : verdict::stalled;
            }
            // Outside the lock: neither the stop's callback nor the writer's notes may wait on
            // the library.
            const uint8_t pipe = pipe_;
            lock.unlock();
            d3xx().FT_AbortPipe(handle_, pipe);
            lock.lock();
            wake_.wait_for(lock, ABORT_AGAIN, [this] { return quit_; });
            continue;
        }
        if (stopped) {
            // A call that starts after the stop is not made: nothing is left to abort.
            wake_.wait(lock, [this] { return quit_; });
            continue;
        }
        // Calls do not wake the thread, which finds them at its next look; a call under way is
        // looked at again by its stall time.
        const auto look_at = std::chrono::steady_clock::now() + LOOK_INTERVAL;
        wake_.wait_until(lock, in_call_ ? std::min(look_at, stall_at) : look_at,
                         [this] { return quit_ || stop_.stop_requested(); });
    }
}
