// A run of the boards chosen when it starts: they arrive together and no more come. Every board
// runs the whole single-board run at the same time; an interruption stops them all.
#pragma once

#include <optional>
#include <vector>

#include "report/board_label.h"
#include "report/board_outcome.h"
#include "report/run_report.h"
#include "runs/board_run.h"
#include "runs/board_runs.h"

// Runs every board to its end, telling `report`, and the end of the run once they have all
// ended. Returns each board's outcome, in the boards' order. `ids` are the boards' unit IDs, in
// the boards' order, when the set gives them (reserve_unit_ids, before any board starts).
std::vector<board_outcome> run_boards(const std::vector<board_label>& boards, board_set set,
                                      const board_program& program, run_report& report,
                                      std::vector<std::optional<id_reservation>> ids = {});

// 0 when every board was programmed, else the status of the first one in list order that was
// not.
int overall_status(const std::vector<board_outcome>& outcomes);
