// The command per result, wired into a run.
#include "commands/result_command.h"

#include <optional>
#include <string>
#include <string_view>

#include "result_commands/result_variables.h"

// Builds the queue behind --on-result and hooks it to a board set, whose `follow` adds one entry
// per record and whose `settle` finishes the queue. Its texts go through `report`, held by
// reference, so the report must outlive the queue.
std::unique_ptr<result_commands> result_commands_for(const command_line& line, run_report& report,
                                                     const stop_requests& stop) {
    if (!line.on_result) {
        return nullptr;
    }
    return std::make_unique<result_commands>(
        *line.on_result,
        [&report](out_stream stream, std::string_view text) {
            report.message(stream, std::string(text));
        },
        result_command_stops{stop.interruptions(), stop.at_once()});
}

namespace {

// The board's unit ID as its record has it, the state the journal recorded; none without one.
std::optional<result_unit_id> unit_id_of(const log_record& record) {
    if (record.unit_id.empty()) {
        return std::nullopt;
    }
    for (const id_state state : {id_state::programmed, id_state::released, id_state::voided}) {
        if (record.unit_id_state == state_name(state)) {
            return result_unit_id{record.unit_id, state};
        }
    }
    // A recorded state matching none of the three names still yields the ID, as voided.
    return result_unit_id{record.unit_id, id_state::voided};
}

}  // namespace

void follow_results(board_set& set, result_commands* commands) {
    if (commands == nullptr) {
        return;
    }
    // Both callbacks hold the bare pointer while the caller keeps ownership, so the queue must
    // outlive their last call.
    set.follow = [commands](const board_label& board, const log_record& record) {
        commands->add({tag_of(board), result_variables(record, unit_id_of(record))});
    };
    set.settle = [commands] { commands->finish(); };
}
