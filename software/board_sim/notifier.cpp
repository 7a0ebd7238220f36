// The notification loop, which sleeps on a condition variable until data is due or something
// changes (a timed wait, never polling) so that it costs nothing while idle.
#include "notifier.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "text.h"

#ifdef _WIN32
#include "short_wait.h"
#endif

namespace board_sim {

Notifier::Notifier(Mutex& mutex, InPipes& pipes, DeviceTrace& trace, uint32_t notify_max,
                   uint32_t notify_extra, std::function<bool(Clock::time_point)> left)
    : mutex_(mutex),
      pipes_(pipes),
      trace_(trace),
      left_(std::move(left)),
      notify_max_(notify_max),
      notify_extra_(notify_extra) {}

void Notifier::set(FT_NOTIFICATION_CALLBACK callback, void* context) {
    callback_ = callback;
    context_ = context;
    if (!thread_.joinable()) {
        thread_ = std::thread(&Notifier::run, this);
        thread_id_ = thread_.get_id();
    }
    wake_.notify_all();
}

void Notifier::clear(std::unique_lock<Mutex>& lock) {
    callback_ = nullptr;
    context_ = nullptr;
    if (!on_own_thread()) {
        ++clearing_;
        idle_.wait(lock, [this] { return !running_; });
        --clearing_;
    }
}

void Notifier::stop(std::unique_lock<Mutex>& lock) {
    stopping_ = true;
    wake_.notify_all();
    std::thread thread = std::move(thread_);
    lock.unlock();
    if (thread.joinable()) {
        thread.join();
    }
    lock.lock();
    stopping_ = false;
    thread_id_ = {};
    callback_ = nullptr;
    context_ = nullptr;
}

void Notifier::disconnect() {
    gone_ = true;
    wake_.notify_all();
}

std::optional<size_t> Notifier::unread_announced(uint8_t pipe) const {
    if (!on_own_thread() || !running_ || running_->pipe != pipe) {
        return std::nullopt;
    }
    return running_->unread;
}

void Notifier::consumed(uint8_t pipe, size_t bytes) {
    if (on_own_thread() && running_ && running_->pipe == pipe) {
        running_->unread -= std::min(running_->unread, bytes);
    }
}

void Notifier::run() {
#ifdef __linux__
    // Timed waits may otherwise end up to 50 us late, as long as a short reply latency itself.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::unique_lock lock(mutex_);
    while (!stopping_ && !gone_) {
        if (callback_ == nullptr) {
            wait(lock);
            continue;
        }
        Clock::time_point now = Clock::now();
        if (left_(now)) {
            break;
        }
        InPipes::Due due = pipes_.due(now);
        if (due.bytes > 0) {
            deliver(lock, due);
        } else if (due.next) {
            wait_until_due(lock, *due.next);
        } else {
            wait(lock);
        }
    }
}

void Notifier::wait(std::unique_lock<Mutex>& lock, std::optional<Clock::time_point> due) {
    waiting_ = true;
    if (due) {
        wake_.wait_until(lock, *due);
    } else {
        wake_.wait(lock);
    }
    waiting_ = false;
}

void Notifier::wait_until_due(std::unique_lock<Mutex>& lock, Clock::time_point due) {
#ifdef _WIN32
    // Timed waits on Windows (and under wine) end on a millisecond tick at best, which would
    // stretch a board's reply latency several times over: the last stretch is waited out by finer
    // means instead, without the lock.
    constexpr auto last_stretch = std::chrono::milliseconds(2);
    if (due - Clock::now() > last_stretch) {
        wait(lock, due - last_stretch);
        return;
    }
    lock.unlock();
    wait_briefly_until(due);
    lock.lock();
#else
    wait(lock, due);
#endif
}

void Notifier::deliver(std::unique_lock<Mutex>& lock, const InPipes::Due& due) {
    constexpr size_t kMost = std::numeric_limits<uint32_t>::max();
    size_t count = std::min(due.bytes, kMost);
    if (notify_max_ > 0) {
        count = std::min<size_t>(count, notify_max_);
    }
    count = std::min(count + notify_extra_, kMost);
    FT_NOTIFICATION_CALLBACK_INFO_DATA info{static_cast<uint32_t>(count), due.pipe};
    trace_.event(
        [&] { return "notify pipe=" + hex_byte(due.pipe) + " length=" + std::to_string(count); });
    running_ = Announcement{due.pipe, count};
    FT_NOTIFICATION_CALLBACK callback = callback_;
    void* context = context_;
    lock.unlock();
    callback(context, E_FT_NOTIFICATION_CALLBACK_TYPE_DATA, &info);
    lock.lock();
    running_.reset();
    if (clearing_ > 0) {
        idle_.notify_all();
    }
}

}  // namespace board_sim
