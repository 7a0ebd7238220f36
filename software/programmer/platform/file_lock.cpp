// The turns within the process and the retries of the range, both platforms alike.
#include "platform/file_lock.h"

#include <algorithm>

#include "board_link/pause.h"

namespace {

// The first retries come soon, for a holder that writes one line; later ones less often.
constexpr std::chrono::milliseconds FIRST_RETRY{1};
constexpr std::chrono::milliseconds LONGEST_RETRY{25};

}  // namespace

// The deadline is set once, so both waits share one patience: if the turn takes 9 s of 10, the
// range is tried for about 1 s.
lock_result file_lock::take(native_file file, const stop_token& stop,
                            std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    if (!take_turn(deadline)) {
        return lock_outcome::busy;
    }
    lock_result outcome = take_range(file, stop, deadline);
    // A caller releases only what ended as held, so any other outcome gives the turn back here;
    // otherwise every later take_turn would time out.
    if (!ended_as(outcome, lock_outcome::held)) {
        end_turn();
    }
    return outcome;
}

void file_lock::release(native_file file) {
    // The byte goes first, while the turn still keeps other threads out: one sharing this open
    // file could otherwise take the byte, only for this call to unlock it.
    unlock_byte(file, LOCK_RANGE_OFFSET);
    end_turn();
}

bool file_lock::take_turn(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!turn_over_.wait_until(lock, deadline, [this] { return !turn_taken_; })) {
        return false;
    }
    turn_taken_ = true;
    return true;
}

lock_result file_lock::take_range(native_file file, const stop_token& stop,
                                  std::chrono::steady_clock::time_point deadline) {
    std::chrono::milliseconds retry = FIRST_RETRY;
    for (;;) {
        lock_result outcome = try_lock_byte(file, LOCK_RANGE_OFFSET);
        if (!ended_as(outcome, lock_outcome::busy)) {
            return outcome;
        }
        if (stop.stop_requested()) {
            return lock_outcome::stopped;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return lock_outcome::busy;
        }
        // Rounding up turns a last 0.4 ms into a pause of 1 ms; rounding down would give 0 and
        // spin until the deadline. One more try follows that pause.
        pause_unless_stopped(
            stop, std::min(retry, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
        // The pauses run 1, 2, 4, 8, 16 and then 25 ms.
        retry = std::min(retry * 2, LONGEST_RETRY);
    }
}

void file_lock::end_turn() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        turn_taken_ = false;
    }
    // One waiter is enough, since only one can take the turn.
    turn_over_.notify_one();
}

std::string lock_failure_text(const lock_result& locked) {
    if (!locked) {
        return "It cannot be locked: " + locked.error().text;
    }
    switch (locked.value()) {
        case lock_outcome::busy:
            return "Another program held its lock for " +
                   std::to_string(FILE_LOCK_PATIENCE.count() / 1000) + " s";
        case lock_outcome::stopped:
            return "Stopped while another program held its lock";
        case lock_outcome::held:
        case lock_outcome::unsupported:
            break;
    }
    return {};
}
