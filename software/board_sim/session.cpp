// The per-handle state, reads that may wait for the board as the vendor's blocking reads do, and
// writes that a fault leaves waiting.
#include "session.h"

#include <string>
#include <utility>

namespace board_sim {

namespace {

// 0x02, 0x03, 0x82 and 0x83 in turn.
size_t pipe_index(uint8_t pipe) {
    // For example, 0x83 has the high bit set, giving 2, and its low bit adds 1, so its index is 3;
    // 0x02 gives 0.
    return ((pipe & 0x80U) != 0 ? 2 : 0) + (pipe & 1U);
}

}  // namespace

// Members are built in the order the class declares them, so `config`, `pipes`, `trace` and
// `flash` must stay declared ahead of `board`, which is given them. `*flash` is the member, as
// `board_flash` has been moved from by then.
Session::Session(FT_HANDLE handle_value, size_t device_index, const DeviceConfig& device_config,
                 Trace& shared_trace, std::optional<uint64_t> number,
                 std::shared_ptr<Flash> board_flash, std::shared_ptr<Faults> board_faults,
                 std::optional<Clock::time_point> departure)
    : handle(handle_value),
      device(device_index),
      serial(device_config.serial),
      location(device_config.location),
      leaves_at(departure),
      config(device_config.board),
      trace(shared_trace, device_config.serial, number),
      flash(std::move(board_flash)),
      faults(std::move(board_faults)),
      board(config, pipes, trace, *flash),
      notifier(mutex, pipes, trace, config.notify_max, config.notify_extra,
               [this](Clock::time_point now) { return left(now); }),
      shared_trace_(shared_trace) {}

void Session::wake() {
    notifier.wake();
    changed_.notify_all();
}

ReadResult Session::read(std::unique_lock<Mutex>& lock, uint8_t pipe, std::span<uint8_t> out,
                         const ReadWait& wait) {
    InPipe& in = pipes.at(pipe);
    // Taken before the first wait: an abort that came earlier does not end this read, while one
    // during a wait makes the counts differ.
    const uint64_t aborts = aborts_[pipe_index(pipe)];
    for (;;) {
        Clock::time_point now = Clock::now();
        if (left(now)) {
            return {FT_DEVICE_NOT_CONNECTED, 0};
        }
        // Looked at before the deadline and the close, so bytes already due are still delivered by
        // a read whose deadline has passed.
        if (in.due_bytes(now) > 0) {
            return {FT_OK, in.take(now, out)};
        }
        if (wait.deadline && now >= *wait.deadline) {
            return {wait.nothing_due, 0};
        }
        if (auto status = ended(pipe, aborts, now)) {
            return {*status, 0};
        }
        // Sleeps until the earlier of the next byte's due time and the deadline: with a byte due
        // in 5 ms and a deadline in 2 ms, it wakes after 2 ms.
        std::optional<Clock::time_point> until = in.next_due(now);
        if (wait.deadline && (!until || *wait.deadline < *until)) {
            until = wait.deadline;
        }
        await_change(lock, until);
    }
}

FT_STATUS Session::stall(std::unique_lock<Mutex>& lock, uint8_t pipe,
                         std::optional<Clock::time_point> deadline) {
    const uint64_t aborts = aborts_[pipe_index(pipe)];
    for (;;) {
        Clock::time_point now = Clock::now();
        // Checked ahead of the deadline, unlike in read(), so an abort or close that coincides
        // with it is not reported as a time-out.
        if (auto status = ended(pipe, aborts, now)) {
            return *status;
        }
        if (deadline && now >= *deadline) {
            return FT_TIMEOUT;
        }
        await_change(lock, deadline);
    }
}

void Session::abort(uint8_t pipe) {
    if (InPipes::is_in_pipe(pipe)) {
        pipes.at(pipe).clear();
    }
    // Waiting calls compare this plain counter under `mutex`, so the caller must hold it here too.
    ++aborts_[pipe_index(pipe)];
    changed_.notify_all();
}

bool Session::left(Clock::time_point now) {
    if (!disconnected && leaves_at && now >= *leaves_at) {
        leave();
    }
    return disconnected;
}

bool Session::gone(Clock::time_point now) {
    // Needs no lock, since `disconnected` is atomic and `leaves_at` never changes; left() checks
    // again under the lock, as another thread may have applied the departure meanwhile.
    if (disconnected || !leaves_at || now < *leaves_at) {
        return disconnected;
    }
    std::lock_guard lock(mutex);
    return left(now);
}

void Session::leave() {
    if (disconnected) {
        return;
    }
    shared_trace_.event("device left serial=" + serial + " location=" + std::to_string(location));
    // Set before the notifications, so that a woken call finds it in ended().
    disconnected = true;
    notifier.disconnect();
    changed_.notify_all();
}

std::optional<uint32_t> Session::timeout(uint8_t pipe) const {
    auto found = timeouts.find(pipe);
    if (found == timeouts.end()) {
        return std::nullopt;
    }
    return found->second;
}

void Session::await_change(std::unique_lock<Mutex>& lock,
                           std::optional<Clock::time_point> deadline) {
    // Caps the wait at the departure, so that the waiting call wakes to apply it even if nobody
    // notifies.
    if (leaves_at && (!deadline || *leaves_at < *deadline)) {
        deadline = leaves_at;
    }
    // Changed only with the lock held, which lets drive() skip the notification when the count is
    // 0. An early wake does no harm, as the callers loop and look again.
    ++waiting_calls_;
    if (deadline) {
        changed_.wait_until(lock, *deadline);
    } else {
        changed_.wait(lock);
    }
    --waiting_calls_;
}

std::optional<FT_STATUS> Session::ended(uint8_t pipe, uint64_t aborts, Clock::time_point now) {
    if (left(now)) {
        return FT_DEVICE_NOT_CONNECTED;
    }
    if (closing || aborts_[pipe_index(pipe)] != aborts) {
        return FT_IO_ERROR;
    }
    return std::nullopt;
}

}  // namespace board_sim
