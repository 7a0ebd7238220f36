// The notification thread: tells the host's callback, one call at a time, which IN pipe has
// readable bytes, and never runs a callback after stop() returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "d3xx/d3xx.h"
#include "device_trace.h"
#include "in_pipe.h"
#include "sync.h"

namespace board_sim {

class Notifier {
public:
    // `mutex` guards `pipes` and everything here; every member is called with it held. Each
    // notification announces at most `notify_max` bytes (0: no limit), then `notify_extra` more.
    // `left` says, with the lock held, whether the device has left by the time given, applying a
    // departure that is due: nothing due after it is announced, however late the thread wakes.
    Notifier(Mutex& mutex, InPipes& pipes, DeviceTrace& trace, uint32_t notify_max,
             uint32_t notify_extra, std::function<bool(Clock::time_point)> left);
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Registers the callback, starting the thread the first time.
    void set(FT_NOTIFICATION_CALLBACK callback, void* context);

    // Unregisters it and, unless called from the callback, waits until none runs.
    void clear(std::unique_lock<Mutex>& lock);

    // Ends and joins the thread; `lock` is released meanwhile so that a running callback can
    // still call in.
    void stop(std::unique_lock<Mutex>& lock);

    // Data was queued: look again. Needed only while waiting() says so under the lock, since the
    // thread looks at the pipes before every wait; called with the lock held or not.
    void wake() { wake_.notify_all(); }
    bool waiting() const { return waiting_; }

    // The device left: the thread calls the callback no more and ends; stop() still joins it.
    void disconnect();

    bool on_own_thread() const { return std::this_thread::get_id() == thread_id_; }

    // Bytes of the running notification on `pipe` not yet read, when called from its callback.
    std::optional<size_t> unread_announced(uint8_t pipe) const;
    void consumed(uint8_t pipe, size_t bytes);

private:
    struct Announcement {
        uint8_t pipe;
        size_t unread;
    };

    void run();
    // Waits for wake() or stop(), and until `due` when given.
    void wait(std::unique_lock<Mutex>& lock, std::optional<Clock::time_point> due = std::nullopt);
    void wait_until_due(std::unique_lock<Mutex>& lock, Clock::time_point due);
    void deliver(std::unique_lock<Mutex>& lock, const InPipes::Due& due);

    Mutex& mutex_;
    InPipes& pipes_;
    DeviceTrace& trace_;
    std::function<bool(Clock::time_point)> left_;
    CondVar wake_;
    CondVar idle_;
    std::thread thread_;
    std::thread::id thread_id_;
    FT_NOTIFICATION_CALLBACK callback_ = nullptr;
    void* context_ = nullptr;
    uint32_t notify_max_;
    uint32_t notify_extra_;
    bool stopping_ = false;
    bool gone_ = false;
    bool waiting_ = false;   // in wait(), which only wake() and stop() cut short
    unsigned clearing_ = 0;  // clear() calls waiting for the running callback to end
    std::optional<Announcement> running_;
};

}  // namespace board_sim
