// Prefixed lines and progress in tenths, for logs and pipes that take several boards at once.
#include "report/tagged_lines.h"

#include <utility>

std::string prefixed_lines(std::string_view serial, std::string_view text) {
    const std::string prefix = "[" + std::string(serial) + "] ";
    std::string lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        lines += prefix;
        lines += line;
        lines += '\n';
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

uint32_t progress_tenth(uint32_t sent, uint32_t total) {
    if (total == 0) {
        return 100;
    }
    return static_cast<uint32_t>(uint64_t{sent} * 100 / total / 10 * 10);
}

int64_t tenth_tracker::advance(uint32_t sent, uint32_t total) {
    const uint32_t tenth = progress_tenth(sent, total);
    if (tenth <= last) {
        return -1;
    }
    last = tenth;
    return tenth;
}

prefixed_report::prefixed_report(std::string serial, report_writer write)
    : serial_(std::move(serial)), write_(std::move(write)) {}

void prefixed_report::message(out_stream stream, message_kind, std::string_view text) {
    write_(stream, prefixed_lines(serial_, text));
}

void prefixed_report::chunk_taken(uint32_t sent, uint32_t total) {
    const int64_t tenth = tenths_.advance(sent, total);
    if (tenth >= 0) {
        write_(out_stream::output,
               prefixed_lines(serial_, "Progress: " + std::to_string(tenth) + "%"));
    }
}
