// The last stretch of a notification thread's wait on Windows, where timed waits end on a
// millisecond tick at best, and so do they under wine.
#pragma once

#include "clock.h"

namespace board_sim {

// Returns at `due`, a couple of milliseconds away at most, or a little later. While few threads
// do so at once it polls the clock, which is precise; the others sleep with the finest sleep
// the system has, which under wine ends some tens of microseconds late, so that many boards'
// short reply latencies do not take the processors that the boards need.
void wait_briefly_until(Clock::time_point due);

}  // namespace board_sim
