// One board's whole programming run, from opening the bridge to the restart into the working
// image, and the stop that ends it early.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "board_link/stop.h"
#include "image/image_file.h"
#include "report/board_events.h"

enum class stop_reason : uint8_t { none, interrupted, time_limit };

// A board's own stop, requested by an interruption of the run or by the board's time limit; every
// wait of the board's run observes it. The first reason given stays.
class board_stop {
public:
    void request(stop_reason why);
    stop_token token() const { return source_.get_token(); }
    stop_reason reason() const { return reason_.load(); }

private:
    stop_source source_;
    std::atomic<stop_reason> reason_{stop_reason::none};
};

struct run_options {
    int retries = 0;       // further attempts after a failed one
    int time_limit_s = 0;  // the limit that a time_limit stop names, in whole seconds
    // Say after a failure that the board was unplugged, where its bridge told so: among several
    // boards, where the tag alone would not make it plain.
    bool tell_disconnection = false;
};

// Programs the board with USB serial number `serial` from `source` (`total_words` words, as
// announced), telling `events` what happens, but not its end: that is the caller's to tell with
// the outcome returned, once it has timed the run. The connection is closed either way. Several
// boards may run at once, one thread each.
board_outcome run_board(const std::string& serial, image_source& source, uint32_t total_words,
                        const run_options& options, board_events& events, const board_stop& stop);
