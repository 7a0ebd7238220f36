// The stop rule.
#include "stopping/stop_rule.h"

bool process_ends_soon(stop_platform platform, stop_event event) {
    return event == stop_event::session_end ||
           (platform == stop_platform::windows && event == stop_event::hang_up);
}

stop_step next_stop(stop_platform platform, stop_mode mode, stop_event event, stop_stage before) {
    if (mode == stop_mode::report) {
        return {stop_stage::stopping, true};
    }
    const stop_stage first =
        mode == stop_mode::station ? stop_stage::draining : stop_stage::stopping;
    // Tested before the plain hang-up below, or a closed Windows console would only drain a
    // running station instead of stopping its boards.
    if (process_ends_soon(platform, event)) {
        return {stop_stage::stopping, false};
    }
    if (event == stop_event::hang_up) {
        return {before == stop_stage::running ? first : before, false};
    }
    // Only interrupt and terminate get here. From running, a station goes to draining, then
    // stopping, and the third request ends the program; a run skips draining, so its second one
    // does.
    switch (before) {
        case stop_stage::running:
            return {first, false};
        case stop_stage::draining:
            return {stop_stage::stopping, false};
        case stop_stage::stopping:
            break;
    }
    return {stop_stage::stopping, true};
}
