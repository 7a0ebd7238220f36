// The one clock the simulated board schedules by and stamps its trace with.
#pragma once

#include <chrono>

namespace board_sim {

using Clock = std::chrono::steady_clock;

}  // namespace board_sim
