// The end of a board's unit ID: its outcome decided, recorded and told.
#include "unit_ids/board_unit_id.h"

#include "unit_ids/unit_id_journal.h"

std::string unit_id_line(const unit_id& id) {
    return "Unit ID: " + id.text;
}

id_state run_outcome(bool programmed, bool id_sent) {
    if (programmed) {
        return id_state::programmed;
    }
    return id_sent ? id_state::voided : id_state::released;
}

id_ending end_unit_id(unit_id_journal& journal, const unit_id& id, bool programmed, bool id_sent,
                      const stop_token& stop) {
    // The journal is asked to record the outcome as run_outcome chose it; the change to void below
    // comes after that call and is not itself written.
    id_ending ending{run_outcome(programmed, id_sent), std::nullopt};
    if (const result<void> kept = journal.conclude(id, ending.state, stop); !kept) {
        ending.fault = kept.error();
    }
    // A programmed board stays programmed even when the record failed, with the fault told beside
    // it.
    if (ending.fault && ending.state == id_state::released) {
        ending.state = id_state::voided;
    }
    return ending;
}
