// Production log records as JSON lines.
#include "report/log_record.h"

#include <cstdio>

#include "report/json_text.h"
#include "report/unit_id_state.h"

namespace {

// Turns one board's outcome into a log entry and writes that entry as a line of JSON. record_of
// gathers the fields from the run's context, the board's label and its outcome; log_record_line
// then writes them in a fixed order. Values reach add_field already as JSON text, since it quotes
// and escapes nothing itself. It puts the separating comma in front, so the line must be opened
// with a first key before it is called.
void add_field(std::string& line, const char* key, const std::string& value) {
    line += ", \"";
    line += key;
    line += "\": ";
    line += value;
}

// The test is for presence, not for zero: an optional holding 0 gives "0", and only an empty one
// gives null.
template <typename number>
std::string number_or_null(const std::optional<number>& value) {
    return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Floors, not truncations, so that a time before 1970 stays in its own second and day.
    const sys_time<milliseconds> at = floor<milliseconds>(time);
    // Flooring keeps the clock part at 0 or more and below 24 hours on either side of 1970: one
    // millisecond before the epoch gives the day 1969-12-31 and 23:59:59.999.
    const sys_days day = floor<days>(at);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(at - day);
    // With a four-digit year the text takes 24 characters and the terminating null, so 40 leaves
    // room.
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::string log_record_line(const log_record& record) {
    std::string line = "{\"time\": " + json_quoted(utc_time_text(record.time));
    add_field(line, "serial", json_quoted(record.serial));
    add_field(line, "location", std::to_string(record.location));
    if (!record.slot.empty()) {
        add_field(line, "slot", json_quoted_utf8(record.slot));
    }
    add_field(line, "image", json_quoted_utf8(record.image));
    add_field(line, "bytes", std::to_string(record.bytes));
    add_field(line, "sha256", json_quoted_utf8(record.sha256));
    // The ID alone decides for all three keys: a state or sent hash without an ID does not reach
    // the line.
    if (!record.unit_id.empty()) {
        add_field(line, "unit_id", json_quoted_utf8(record.unit_id));
        add_field(line, "unit_id_state", json_quoted(record.unit_id_state));
        add_field(line, "sent_sha256", json_quoted(record.sent_sha256));
    }
    add_field(line, "status", number_or_null(record.status));
    if (record.interrupted) {
        add_field(line, "interrupted", "true");
    }
    add_field(line, "finish_confirmed", json_bool_or_null(record.finish_confirmed));
    add_field(line, "message", json_quoted_utf8(record.message));
    add_field(line, "seconds", seconds_text(record.seconds));
    add_field(line, "attempts", std::to_string(record.attempts));
    add_field(line, "bootloader_version", number_or_null(record.bootloader_version));
    add_field(line, "counter", std::to_string(record.counter));
    if (!record.batch.empty()) {
        add_field(line, "batch", json_quoted_utf8(record.batch));
    }
    add_field(line, "version", json_quoted_utf8(record.version));
    add_field(line, "host", json_quoted_utf8(record.host));
    return line + "}\n";
}

log_record record_of(const log_context& context, const board_label& board,
                     const board_outcome& outcome, uint64_t counter) {
    log_record record;
    record.time = std::chrono::system_clock::now();
    record.serial = board.serial;
    record.location = board.location;
    // A missing name and an empty one become the same empty text, for which log_record_line leaves
    // the key out.
    record.slot = board.slot.value_or("");
    record.image = context.image;
    record.bytes = context.bytes;
    record.sha256 = context.sha256;
    record.unit_id = outcome.unit_id;
    if (outcome.unit_id_state) {
        record.unit_id_state = state_name(*outcome.unit_id_state);
    }
    record.sent_sha256 = outcome.sent_sha256;
    // An interrupted run leaves the status empty, so its line reads "status": null with
    // "interrupted": true, and the number in the outcome is not logged.
    if (!outcome.interrupted) {
        record.status = outcome.status;
    }
    record.interrupted = outcome.interrupted;
    record.finish_confirmed = outcome.finish_confirmed;
    record.message = without_last_line_feed(outcome.failure);
    record.seconds = outcome.seconds;
    record.attempts = outcome.attempts;
    record.bootloader_version = outcome.bootloader_version;
    record.counter = counter;
    record.batch = context.batch;
    record.version = context.version;
    record.host = context.host;
    return record;
}
