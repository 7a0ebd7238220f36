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

std::string unit_id_closing_line(const unit_id& id, id_state state) {
    switch (state) {
        case id_state::programmed:
            return "Unit ID " + id.text + " programmed";
        case id_state::released:
            return "Unit ID " + id.text + " given back";
        case id_state::voided:
        case id_state::reserved:
            break;
    }
    return "Unit ID " + id.text + " void";
}

id_ending end_unit_id(unit_id_journal& journal, const unit_id& id, bool programmed, bool id_sent,
                      const stop_token& stop) {
    id_ending ending{run_outcome(programmed, id_sent), std::nullopt};
    if (const result<void> kept = journal.conclude(id, ending.state, stop); !kept) {
        ending.fault = kept.error();
    }
    if (ending.fault && ending.state == id_state::released) {
        ending.state = id_state::voided;
    }
    return ending;
}
