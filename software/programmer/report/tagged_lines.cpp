// Tagged lines and progress in tenths, for logs and pipes that take several boards at once.
#include "report/tagged_lines.h"

#include <utility>

// Puts a board's tag before every line of its output and hands the result to the writer, with the
// progress thinned out to steps of ten percent. chunk_taken asks the tracker whether a higher step
// was reached and writes only then; retrying replaces the tracker, so the steps are told anew. A
// stall goes through message, which colours warnings before the tag is added.
std::string tagged(std::string_view tag, std::string_view text) {
    const std::string prefix = std::string(tag) + " ";
    std::string lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines += prefix;
        lines += text.substr(0, end);
        lines += '\n';
        // At the last line without a line feed, npos + 1 would wrap to 0 and the loop would never
        // end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

uint32_t progress_tenth(uint32_t sent, uint32_t total) {
    if (total == 0) {
        return 100;
    }
    // Multiplied in 64 bits, as 32 would overflow from about 43 million words. Dividing by 10 and
    // multiplying back rounds down: 57 of 120 is 47 percent and gives 40.
    return static_cast<uint32_t>(uint64_t{sent} * 100 / total / 10 * 10);
}

int64_t tenth_tracker::advance(uint32_t sent, uint32_t total) {
    const uint32_t tenth = progress_tenth(sent, total);
    // `last` begins at 0, so a share below 10 percent tells nothing. A jump from 10 to 40 tells
    // only 40.
    if (tenth <= last) {
        return -1;
    }
    last = tenth;
    return tenth;
}

std::string retry_text(int attempt, int attempts) {
    return "Retrying (attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) + ")";
}

std::string stall_warning(uint32_t seconds) {
    return "WARNING: The board has made no progress for " + std::to_string(seconds) + " s";
}

tagged_lines::tagged_lines(std::string tag, report_writer write, colours colour)
    : tag_(std::move(tag)), write_(std::move(write)), colour_(colour) {}

void tagged_lines::message(out_stream stream, message_kind, std::string_view text) {
    write_(stream, tagged(tag_, with_warnings_coloured(text, colour_.on(stream))));
}

void tagged_lines::chunk_taken(uint32_t sent, uint32_t total) {
    const int64_t tenth = tenths_.advance(sent, total);
    if (tenth >= 0) {
        write_(out_stream::output, tagged(tag_, "Progress: " + std::to_string(tenth) + "%"));
    }
}

void tagged_lines::retrying(int attempt, int attempts) {
    // A retry starts the board's share afresh.
    tenths_ = {};
    write_(out_stream::output, tagged(tag_, retry_text(attempt, attempts)));
}

void tagged_lines::stalled(uint32_t seconds) {
    message(out_stream::error, message_kind::warning, stall_warning(seconds) + "\n");
}
