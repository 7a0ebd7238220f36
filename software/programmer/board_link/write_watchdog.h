// Ends a pipe write that hangs inside the library, which only another thread can do: by aborting
// its pipe once the board's stop is requested, or once the write has taken no byte for the stall
// limit. Its thread sleeps a second at a time and wakes at once on the stop; the writes themselves
// only note where they are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "board_link/stop.h"
#include "d3xx/d3xx.h"

class write_watchdog {
public:
    enum class verdict { none, stopped, stalled };

    // Watches writes on `handle`, which must stay open until the watchdog is destroyed.
    write_watchdog(FT_HANDLE handle, stop_token stop, std::chrono::milliseconds stall_limit);
    ~write_watchdog();
    write_watchdog(const write_watchdog&) = delete;
    write_watchdog& operator=(const write_watchdog&) = delete;

    // Around one write of a whole buffer, in as many calls as it takes.
    void begin(uint8_t pipe);
    void progressed();
    void end();

    // Whether, and why, the pipe was aborted during the current write.
    verdict aborted();

private:
    void watch();

    FT_HANDLE handle_;
    stop_token stop_;
    std::chrono::milliseconds stall_limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::optional<uint8_t> writing_;  // the pipe being written
    std::chrono::steady_clock::time_point last_progress_;
    verdict verdict_ = verdict::none;
    std::thread thread_;     // it starts once everything above is set
    stop_callback on_stop_;  // last: it wakes the thread, which must be there
};
