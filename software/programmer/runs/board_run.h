// One board's run as the runs of boards start it: what it is given, the stop that ends it early,
// and the one signature by which it is run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "board_link/stop.h"
#include "image/image_file.h"
#include "report/board_events.h"
#include "report/board_label.h"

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

// What every board of a run is programmed with besides its image.
struct run_options {
    uint32_t total_words = 0;  // the image's words, as announced
    int retries = 0;           // further attempts after a failed one
};

// Programs `board` from `source`, telling `events` what happens, but not its end: that is for the
// runs of boards to tell with the outcome returned, once they have timed the run and worded its
// stop. A run that its stop ended comes back interrupted, without a word of why. The connection
// is closed either way. Several boards may run at once, one thread each.
using board_program = std::function<board_outcome(const board_label& board, image_source& source,
                                                  const run_options& options, board_events& events,
                                                  const board_stop& stop)>;
