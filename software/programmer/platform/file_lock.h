// The exclusive lock that programs sharing a file, and the threads of this one, take in turn
// before they change it: one agreed byte range far beyond any file's end, the same on every build,
// so that it keeps no reader and no writer that does not ask for it from the data.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "board_link/stop.h"
#include "result/result.h"

#ifdef _WIN32
using native_file = void*;  // a HANDLE with read or write access
#else
using native_file = int;  // a descriptor open for writing
#endif

// The lock range of a file: the agreed byte that file_lock takes, and after it bytes that a
// program may hold for as long as it runs, so that others can tell that it still does.
inline constexpr uint64_t LOCK_RANGE_OFFSET = uint64_t{1} << 62;

// How long a lock is tried for before its taker gives up.
inline constexpr std::chrono::milliseconds FILE_LOCK_PATIENCE{10000};

enum class lock_outcome {
    held,         // taken: release() it
    unsupported,  // the file system keeps no such locks; nothing is held
    busy,         // someone else held it all the time it was tried
    stopped,      // the stop came while someone else held it
};

// A lock's outcome, or the reason the system refused it.
using lock_result = result<lock_outcome, failure_reason>;

// Whether `locked` ended as `outcome`.
inline bool ended_as(const lock_result& locked, lock_outcome outcome) {
    return locked && locked.value() == outcome;
}

// The lock of a file, on Linux an open file description's lock (F_OFD_SETLK), which closing
// another descriptor of the same file leaves in place, and on Windows LockFileEx. Both exclude
// every other open file, in this process as well, but not the threads that share one: a turn
// within the process does that. The lock is taken without ever blocking in the system, tried at
// once, even after a stop, then again and again until its deadline or the stop.
class file_lock {
public:
    file_lock() = default;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    // The turn and the range of `file`, within `patience`.
    lock_result take(native_file file, const stop_token& stop,
                     std::chrono::milliseconds patience = FILE_LOCK_PATIENCE);
    // Gives up what `take` or `take_range` returned `held` for, the turn with it.
    void release(native_file file);

    // The two steps, for a holder that opens its file again under the turn. The turn among the
    // threads of this process is waited for until `deadline`, not stopped, since its holder gives
    // it back within its own patience: false when another thread kept it all that time. The
    // range is taken with the turn held; `end_turn` after any outcome but `held`.
    bool take_turn(std::chrono::steady_clock::time_point deadline);
    lock_result take_range(native_file file, const stop_token& stop,
                           std::chrono::steady_clock::time_point deadline);
    void end_turn();

private:
    std::mutex mutex_;
    std::condition_variable turn_over_;
    bool turn_taken_ = false;  // by a thread of this process
};

// One try to lock the byte of `file` at `offset` exclusively, never blocking: `held`, `busy` or
// `unsupported`, or the system's reason for refusing it; the platform's part. A byte that this
// open file holds already is taken again on Linux, and refused as busy on Windows.
lock_result try_lock_byte(native_file file, uint64_t offset);
// Gives up the byte that try_lock_byte took.
void unlock_byte(native_file file, uint64_t offset);

// What a lock that ended `busy`, `stopped` or refused means, as the reason a write failed.
std::string lock_failure_text(const lock_result& locked);
