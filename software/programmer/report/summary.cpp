// The end of a several-board run: one line per board and the count programmed.
#include "report/summary.h"

void outcome_report::message(out_stream stream, message_kind kind, std::string_view text) {
    if (kind == message_kind::failure && !failure_seen_) {
        failure_seen_ = true;
        outcome_.failure = std::string(text.substr(0, text.find('\n')));
    }
    form_.message(stream, kind, text);
}

std::string summary_text(const std::vector<board_outcome>& outcomes) {
    std::string text;
    size_t programmed = 0;
    for (const board_outcome& outcome : outcomes) {
        text += "[" + outcome.serial + "] ";
        if (outcome.status == 0) {
            ++programmed;
            text += "programmed\n";
            continue;
        }
        text += "failed (status " + std::to_string(outcome.status) + ")";
        text += outcome.failure.empty() ? "\n" : ": " + outcome.failure + "\n";
    }
    return text + std::to_string(programmed) + " of " + std::to_string(outcomes.size()) +
           " boards programmed\n";
}

int overall_status(const std::vector<board_outcome>& outcomes) {
    for (const board_outcome& outcome : outcomes) {
        if (outcome.status != 0) {
            return outcome.status;
        }
    }
    return 0;
}
