// A run's stop requests, applied by the stop rule to the stops that the runs wait on: the
// station's finishing, every board's interruption, and the program's end at once.
#pragma once

#include <mutex>

#include "board_link/stop.h"
#include "stopping/stop_rule.h"

class stop_requests {
public:
    stop_requests(stop_platform platform, stop_mode mode) : platform_(platform), mode_(mode) {}

    // Takes one request, from any thread; true when the program must end at once.
    bool take(stop_event event);

    // Requested once a station takes no more boards.
    stop_token finishing() const { return finishing_.get_token(); }
    // Requested once every board is to stop at its next wait.
    stop_token interruptions() const { return interruptions_.get_token(); }
    // Requested, before take() returns, once the program is to end at once or the system is about
    // to end it: what the program would still wait for at its end is given up.
    stop_token at_once() const { return at_once_.get_token(); }

private:
    const stop_platform platform_;
    const stop_mode mode_;
    std::mutex mutex_;
    stop_stage stage_ = stop_stage::running;
    stop_source finishing_;
    stop_source interruptions_;
    stop_source at_once_;
};
