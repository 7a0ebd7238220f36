// A board's unit ID through one run, in the words the run says it: taken before the board is
// touched (unit_id_journal::reserve, which gives the board's own ID again with reuse serial, else
// the lowest given back, else the next never given), then at the run's end what became of it,
// recorded in the journal.
#pragma once

#include <optional>
#include <string>

#include "board_link/stop.h"
#include "report/unit_id_state.h"
#include "result/result.h"
#include "unit_ids/unit_id.h"

class unit_id_journal;

// A run's first line: "Unit ID: 100231".
std::string unit_id_line(const unit_id& id);

// What became of the ID when the run ended: programmed when it programmed the board; else
// released while no chunk that holds the ID had gone to the board, in any attempt, and void once
// one had, since the board may then hold it (a stop or time limit in the final wait, the final
// restart failing).
id_state run_outcome(bool programmed, bool id_sent);

struct id_ending {
    // As the record and the closing line tell it: the run's outcome, but void where it was to be
    // released and that could not be written, since the next program then makes it void.
    id_state state = id_state::voided;
    // The journal's failure, status -1: the board keeps its result, and this is said.
    std::optional<failure> fault;
};

// Records the run's outcome (run_outcome) in the journal, flushed before it returns. `stop` is
// the run's: the lock is tried at once even after a stop, and only waited for until it.
id_ending end_unit_id(unit_id_journal& journal, const unit_id& id, bool programmed, bool id_sent,
                      const stop_token& stop);
