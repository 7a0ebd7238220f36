// The words of the result commands' warnings.
#include "result_commands/command_warnings.h"

namespace {

// The common start of the warnings about one command, without a line feed: each caller adds its
// own ending and the "\n".
std::string about(std::string_view tag) {
    return "WARNING: The result command for " + std::string(tag);
}

}  // namespace

std::string command_status_warning(std::string_view tag, int status) {
    return about(tag) + " ended with status " + std::to_string(status) + "\n";
}

std::string command_limit_warning(std::string_view tag, int64_t seconds) {
    return about(tag) + " was ended after " + std::to_string(seconds) + " s\n";
}

std::string command_start_warning(std::string_view tag, std::string_view reason) {
    return about(tag) + " could not be started: " + std::string(reason) + "\n";
}

std::string commands_behind_warning(size_t waiting) {
    return "WARNING: The result commands are falling behind (" + std::to_string(waiting) +
           " waiting)\n";
}

// Expects an ended tag or a count above zero, which run() checks before calling; with neither, the
// line would end in a bare "; ".
std::string commands_cut_warning(commands_cut why, int64_t end_limit_seconds,
                                 const std::optional<std::string>& ended_tag, size_t not_run) {
    std::string text = why == commands_cut::end_limit
                           ? "WARNING: The result commands did not finish within " +
                                 std::to_string(end_limit_seconds) + " s"
                           : "WARNING: The result commands were stopped";
    std::string what;
    if (ended_tag) {
        what = "the one for " + *ended_tag + " was ended";
    }
    if (not_run > 0) {
        // Joins the two parts only when both exist: a tag and 2 give "the one for [A3 VK000123]
        // was ended and 2 were not run", while 1 without a tag gives "1 was not run".
        what += what.empty() ? "" : " and ";
        what += std::to_string(not_run) + (not_run == 1 ? " was" : " were") + " not run";
    }
    return text + "; " + what + "\n";
}
