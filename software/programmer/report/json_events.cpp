// JSON Lines events of a run; standard output carries nothing else.
#include "report/json_events.h"

#include <cstdio>
#include <utility>

#include "report/json_text.h"

namespace {

std::string number_field(std::string_view name, int64_t value) {
    return ", \"" + std::string(name) + "\": " + std::to_string(value);
}

std::string without_last_line_feed(std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

json_report::json_report(std::string serial, json_report_options options, report_writer write)
    : serial_(std::move(serial)), options_(options), write_(std::move(write)) {}

void json_report::event(std::string_view name, const std::string& fields) {
    write_(out_stream::output, "{\"serial\": " + json_quoted(serial_) +
                                   ", \"event\": " + json_quoted(name) + fields + "}\n");
}

void json_report::started() {
    start_ = std::chrono::steady_clock::now();
    event("start", "");
}

void json_report::message(out_stream stream, message_kind kind, std::string_view text) {
    if (kind == message_kind::failure && failure_.empty()) {
        failure_ = without_last_line_feed(text);
    }
    if (stream == out_stream::error) {
        write_(stream, options_.prefix_errors ? prefixed_lines(serial_, text) : std::string(text));
    }
}

void json_report::bootloader_found(int32_t version) {
    event("bootloader", number_field("version", version));
}

void json_report::chunk_taken(uint32_t sent, uint32_t total) {
    if (!options_.every_chunk && tenths_.advance(sent, total) < 0) {
        return;
    }
    event("progress",
          number_field("bytes", int64_t{sent} * 4) + number_field("total", int64_t{total} * 4));
}

void json_report::finished(int status) {
    if (status != 0) {
        event("failed", number_field("status", status) + ", \"message\": " + json_quoted(failure_));
        return;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", elapsed.count());
    event("done", number_field("status", 0) + ", \"seconds\": " + seconds);
}
