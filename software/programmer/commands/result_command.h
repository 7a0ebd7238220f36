// --on-result: the command run after each board's result, told it through the run's form.
#pragma once

#include <memory>

#include "options.h"
#include "report/run_report.h"
#include "result_commands/command_queue.h"
#include "runs/board_runs.h"
#include "stopping/stop_requests.h"

// The commands of a run, their lines and warnings written by `report` above what it draws; null
// without --on-result. Made before the first board, so that every result has its command.
std::unique_ptr<result_commands> result_commands_for(const command_line& line, run_report& report,
                                                     const stop_requests& stop);

// Lets the boards of `set` queue their command after each result, and wait for those queued
// before the run's last lines. Nothing without `commands`.
void follow_results(board_set& set, result_commands* commands);
