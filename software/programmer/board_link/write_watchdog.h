// Ends a pipe write call that hangs inside the library, which only another thread can do: by
// aborting its pipe once the board's stop is requested, or once the write has taken no byte for
// the stall limit. Calls that return are the writer's to judge. Its thread looks every second, by
// a call's stall time, and at once on the stop; the writes themselves only note where they are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

    // Around one write of a whole buffer, and around each of the calls it takes.
    void begin(uint8_t pipe);
    void call_starts();
    void call_returned(bool took_bytes);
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
    uint8_t pipe_ = 0;
    bool in_call_ = false;
    std::chrono::steady_clock::time_point last_progress_;
    verdict verdict_ = verdict::none;
    std::thread thread_;     // it starts once everything above is set
    stop_callback on_stop_;  // last: it wakes the thread, which must be there
};
