// The stop rule.
#include "stopping/stop_rule.h"

stop_step next_stop(stop_platform platform, stop_mode mode, stop_event event, stop_stage before) {
    const stop_stage first =
        mode == stop_mode::station ? stop_stage::draining : stop_stage::stopping;
    if (platform == stop_platform::posix && event == stop_event::hang_up) {
        return {before == stop_stage::running ? first : before, false};
    }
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
