// A run: its inputs read, then the boards chosen, by index, serial numbers, locations or --all,
// or a station that takes boards as they are plugged in.
#pragma once

#include "options.h"
#include "runs/board_run.h"
#include "stopping/stop_requests.h"

// Runs every board with `program`; returns the run's exit status, after its messages.
int run_command(const command_line& line, const stop_requests& stop, const board_program& program);
