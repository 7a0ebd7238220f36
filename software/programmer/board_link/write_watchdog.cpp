// The write watchdog's thread: a long sleep while writes go well, aborts when they do not.
#include "board_link/write_watchdog.h"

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
    writing_ = pipe;
    last_progress_ = std::chrono::steady_clock::now();
    verdict_ = verdict::none;
}

void write_watchdog::progressed() {
    const std::lock_guard<std::mutex> hold(mutex_);
    last_progress_ = std::chrono::steady_clock::now();
}

void write_watchdog::end() {
    const std::lock_guard<std::mutex> hold(mutex_);
    writing_.reset();
}

write_watchdog::verdict write_watchdog::aborted() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return verdict_;
}

void write_watchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        const bool stopped = stop_.stop_requested();
        const bool stalled =
            writing_ && std::chrono::steady_clock::now() - last_progress_ >= stall_limit_;
        if (writing_ && (stopped || stalled)) {
            if (verdict_ == verdict::none) {
                verdict_ = stopped ? verdict::stopped : verdict::stalled;
            }
            d3xx().FT_AbortPipe(handle_, *writing_);
            wake_.wait_for(lock, ABORT_AGAIN, [this] { return quit_; });
            continue;
        }
        if (stopped) {
            wake_.wait(lock, [this] { return quit_ || writing_.has_value(); });
            continue;
        }
        wake_.wait_for(lock, LOOK_INTERVAL, [this] { return quit_ || stop_.stop_requested(); });
    }
}
