// The lines that sum up how boards ended.
#include "report/summary.h"

#include "report/colour.h"

// Puts the ends of boards into plain words, with no state kept between calls. summary_text passes
// the outcomes in their given order to result_line and closes with a count of those programmed.
// result_line looks at the interruption before the status, so an interrupted board is told as
// neither programmed nor failed, whatever its status.
std::string counts_text(const board_counts& counts) {
    return std::to_string(counts.programmed) + " programmed, " + std::to_string(counts.failed) +
           " failed";
}

// Only a count of exactly 1 goes without the s, so 0 gives "0 boards". The s lands on the end of
// `noun`, which may be several words.
std::string counted(size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::string result_line(const std::string& tag, const board_outcome& outcome, bool colour_on) {
    if (outcome.interrupted) {
        return tag + " " + coloured("interrupted", colour::yellow, colour_on) + "\n";
    }
    if (outcome.status == 0) {
        const std::string id = outcome.unit_id.empty() ? "" : " (unit ID " + outcome.unit_id + ")";
        return tag + " " + coloured("programmed", colour::green, colour_on) + id + "\n";
    }
    // The bridge's own words for a board pulled out would only puzzle whoever reads the summary.
    const std::string line =
        outcome.disconnected ? std::string(DISCONNECTED_RESULT) : first_line(outcome.failure);
    // An empty failure line takes its colon with it, so the text then ends at the bracket after
    // the status.
    return tag + " " + coloured("failed", colour::red, colour_on) + " (status " +
           std::to_string(outcome.status) + ")" + (line.empty() ? "" : ": " + line) + "\n";
}

std::string summary_text(const std::vector<std::pair<std::string, board_outcome>>& results,
                         bool colour_on) {
    std::string text;
    size_t count = 0;
    for (const auto& [tag, outcome] : results) {
        text += result_line(tag, outcome, colour_on);
        count += programmed(outcome) ? 1u : 0u;
    }
    return text + std::to_string(count) + " of " + counted(results.size(), "board") +
           " programmed\n";
}
