// The lines that sum up how boards ended.
#include "report/summary.h"

std::string result_line(const std::string& tag, const board_outcome& outcome) {
    if (outcome.interrupted) {
        return tag + " interrupted\n";
    }
    if (outcome.status == 0) {
        return tag + " programmed\n";
    }
    // The bridge's own words for a board pulled out would only puzzle whoever reads the summary.
    const std::string line =
        outcome.disconnected ? std::string(DISCONNECTED_RESULT) : first_line(outcome.failure);
    return tag + " failed (status " + std::to_string(outcome.status) + ")" +
           (line.empty() ? "" : ": " + line) + "\n";
}

std::string summary_text(const std::vector<std::pair<std::string, board_outcome>>& results) {
    std::string text;
    size_t count = 0;
    for (const auto& [tag, outcome] : results) {
        text += result_line(tag, outcome);
        count += programmed(outcome) ? 1u : 0u;
    }
    return text + std::to_string(count) + " of " + std::to_string(results.size()) +
           " boards programmed\n";
}

int overall_status(const std::vector<board_outcome>& outcomes) {
    for (const board_outcome& outcome : outcomes) {
        if (!programmed(outcome)) {
            return outcome.status;
        }
    }
    return 0;
}
