// A sleep that the board's stop ends at once.
#pragma once

#include <chrono>

#include "board_link/stop.h"

// Sleeps for `duration`, or less once `stop` is requested. Returns false when stopped, at once if
// the stop was requested before.
bool pause_unless_stopped(const stop_token& stop, std::chrono::steady_clock::duration duration);
