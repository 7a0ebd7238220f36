// The optional trace file: one time-stamped line per call and per board event.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync.h"

namespace board_sim {

class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Ends the current file and starts the named one empty; returns a reason when it cannot.
    std::optional<std::string> open(const std::optional<std::string>& path);

    // Whether a file receives the lines. A line given while it is off costs only this check, which
    // takes no lock, so that boards do not wait for each other to write nothing.
    bool on() const { return on_.load(std::memory_order_relaxed); }

    // "<t> <text>", t in steady-clock microseconds.
    void event(std::string_view text);

    // "<t> <name> <arguments> -> <status>"; `arguments` may be empty.
    void call(std::string_view name, std::string_view arguments, uint32_t status);

    // "<t> board error <reason>", flushed at once so that a test sees it without closing.
    void error(std::string_view reason);

    void flush();

    // For process exit, where a thread that was stopped may still own the lock.
    void flush_if_free();

private:
    void write_locked(std::string_view text);

    Mutex mutex_;
    std::FILE* file_ = nullptr;
    std::atomic<bool> on_{false};  // whether file_ is set, for a look without the lock
    std::vector<char> buffer_;
};

}  // namespace board_sim
