// The stop rule applied to a run's stops.
#include "stopping/stop_requests.h"

bool stop_requests::take(stop_event event) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const stop_step step = next_stop(platform_, mode_, event, stage_);
    stage_ = step.stage;
    // A station's boards stop only once it takes no more; a run of boards has nothing to drain.
    // The boards' stop comes first, so that whoever is told to finish knows whether they stop.
    if (stage_ == stop_stage::stopping) {
        interruptions_.request_stop();
    }
    if (stage_ != stop_stage::running) {
        finishing_.request_stop();
    }
    // Before the program ends: what it would still wait for at its end must not outlive it.
    if (step.end_now || process_ends_soon(platform_, event)) {
        at_once_.request_stop();
    }
    return step.end_now;
}
