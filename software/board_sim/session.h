// One open handle: its board, its IN pipes, its notification thread and the state of its pipes,
// guarded by a lock of its own so that boards on other handles never wait for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "board.h"
#include "clock.h"
#include "d3xx/d3xx.h"
#include "device_trace.h"
#include "faults.h"
#include "flash.h"
#include "in_pipe.h"
#include "notifier.h"
#include "scenario.h"
#include "sync.h"
#include "trace.h"

namespace board_sim {

// How long a read may wait for a due byte, and what it returns when none came.
struct ReadWait {
    std::optional<Clock::time_point> deadline;  // none: until data, an abort or the close
    FT_STATUS nothing_due = FT_OK;
};

struct ReadResult {
    FT_STATUS status = FT_OK;
    size_t got = 0;
};

struct Session {
    // `number` tells the handle apart from others of the same serial number in the trace;
    // `faults` are those of the scenario the handle was opened under; `leaves_at` is when the
    // device's present window ends, if it does.
    Session(FT_HANDLE handle, size_t device_index, const DeviceConfig& device, Trace& trace,
            std::optional<uint64_t> number, std::shared_ptr<Flash> flash,
            std::shared_ptr<Faults> faults, std::optional<Clock::time_point> leaves_at);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Data was queued or the pipes' state changed: the notification thread and any blocked read
    // look again. Called with or without `mutex` held.
    void wake();

    // Lets `act` drive the board under `lock` on `mutex`, then releases the lock and, when the
    // board queued bytes on an IN pipe, wakes the notification thread and any blocked read: only
    // then have they anything new to look at, and woken after the release, they do not wake
    // only to wait for the lock.
    // Only those that wait are woken, since a wake costs even with no one to take it on Windows.
    template <typename Act>
    void drive(std::unique_lock<Mutex>& lock, Act&& act) {
        const uint64_t pushes = pipes.pushes();
        act(board);
        const bool queued = pipes.pushes() != pushes;
        const bool notifier_waits = queued && notifier.waiting();
        const bool calls_wait = queued && waiting_calls_ > 0;
        lock.unlock();
        if (notifier_waits) {
            notifier.wake();
        }
        if (calls_wait) {
            changed_.notify_all();
        }
    }

    // Takes due bytes from an IN pipe, waiting as `wait` allows; an abort of the pipe or the close
    // of the handle ends the wait with FT_IO_ERROR, the device leaving with
    // FT_DEVICE_NOT_CONNECTED. Called with `lock` held on `mutex`.
    ReadResult read(std::unique_lock<Mutex>& lock, uint8_t pipe, std::span<uint8_t> out,
                    const ReadWait& wait);

    // A write that the board never takes: waits until what ends a read ends it, or until
    // `deadline` with FT_TIMEOUT. Called with `lock` held on `mutex`.
    FT_STATUS stall(std::unique_lock<Mutex>& lock, uint8_t pipe,
                    std::optional<Clock::time_point> deadline);

    // Clears an IN pipe, and ends the calls waiting on the pipe.
    void abort(uint8_t pipe);

    // Whether the device has left by `now`. Its window ends by the clock: the first to look once
    // it is due (a call, a waiting call, the notification thread or the simulation's watcher)
    // applies the departure, so that nothing acts after it however late a thread wakes. Called
    // with `mutex` held.
    bool left(Clock::time_point now);
    // The same without the lock, which it takes only to apply a departure that is due.
    bool gone(Clock::time_point now);

    // The device leaves now, if it has not: the departure is traced, every call fails from now on
    // and the waiting ones end. Called with `mutex` held.
    void leave();

    // Reads and stalled writes waiting in the library on this handle. Called with `mutex` held.
    unsigned waiting_calls() const { return waiting_calls_; }

    // The time-out FT_SetPipeTimeout last set for `pipe`, if any.
    std::optional<uint32_t> timeout(uint8_t pipe) const;

    const FT_HANDLE handle;
    const size_t device;  // its index in the scenario's devices
    const std::string serial;
    const uint32_t location;
    const std::optional<Clock::time_point> leaves_at;
    const BoardConfig config;
    DeviceTrace trace;
    std::shared_ptr<Flash> flash;
    // Kept by the session, so that calls on its handle check them without the simulation's lock,
    // even one that races the close of the handle and the reload of the scenario.
    const std::shared_ptr<Faults> faults;

    Mutex mutex;  // guards everything below
    InPipes pipes;
    Board board;
    Notifier notifier;
    std::map<uint8_t, uint32_t> timeouts;
    // Read by calls without the lock to refuse further calls; set under it to wake blocked calls.
    std::atomic<bool> closing{false};
    std::atomic<bool> disconnected{false};

private:
    // Whether the close, the device leaving or an abort since `aborts` ends a wait on `pipe`.
    std::optional<FT_STATUS> ended(uint8_t pipe, uint64_t aborts, Clock::time_point now);
    // Waits on `changed_` until `deadline`, if one, and no longer than until the device leaves,
    // counted among the waiting calls.
    void await_change(std::unique_lock<Mutex>& lock, std::optional<Clock::time_point> deadline);

    Trace& shared_trace_;  // for the departure, which names no handle
    CondVar changed_;
    unsigned waiting_calls_ = 0;        // reads and stalled writes in await_change()
    std::array<uint64_t, 4> aborts_{};  // per pipe, so that a waiting call sees an abort
};

}  // namespace board_sim
