// --watch: a station that programs boards as they are plugged into its sockets.
#pragma once

#include "commands/run_inputs.h"
#include "options.h"
#include "runs/board_run.h"
#include "stopping/stop_requests.h"

// Runs the station until it is stopped or has programmed its count; returns its exit status.
int run_station_command(const command_line& line, run_inputs& inputs, const stop_requests& stop,
                        const board_program& program);
