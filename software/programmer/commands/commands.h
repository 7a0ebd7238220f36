// The command a command line asks for, and how it takes a stop.
#pragma once

#include "options.h"
#include "runs/board_run.h"
#include "stopping/stop_requests.h"
#include "stopping/stop_rule.h"

// Runs the command `line` asks for, each board's run with `program`; returns the exit status,
// after the command's messages.
int run_program(const command_line& line, const stop_requests& stop, const board_program& program);

// How a stop request is taken: a run stops its boards, a station drains, a report ends.
stop_mode stop_mode_of(const command_line& line);
