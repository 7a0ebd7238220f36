// JSON Lines events of a run; standard output carries nothing else.
#include "report/json_events.h"

#include <utility>

#include "report/json_text.h"
#include "report/socket_warning.h"

namespace {

// The field brings its own leading comma, so it can only follow another one. The serial number,
// which opens each board's fields, makes that hold.
std::string number_field(std::string_view name, int64_t value) {
    return ", \"" + std::string(name) + "\": " + std::to_string(value);
}

}  // namespace

std::string json_board_fields(const board_label& label) {
    // The serial number is quoted byte by byte, as device text may not be UTF-8; the slot and the
    // unit ID are quoted as UTF-8 and keep their characters.
    std::string fields = "\"serial\": " + json_quoted(label.serial);
    if (label.socket_in_tag) {
        fields += number_field("location", label.location);
        if (label.slot) {
            fields += ", \"slot\": " + json_quoted_utf8(*label.slot);
        }
    }
    if (!label.unit_id.empty()) {
        fields += ", \"unit_id\": " + json_quoted_utf8(label.unit_id);
    }
    return fields;
}

// The tag is built from label_, not from the parameter, which has been moved from by then. This
// relies on label_ being declared before tag_, as members are initialised in that order.
json_events::json_events(board_label label, json_event_options options, report_writer write)
    : label_(std::move(label)), tag_(tag_of(label_)), options_(options), write_(std::move(write)) {}

void json_events::event(std::string_view name, const std::string& fields) {
    // The whole object and its line feed go out in one write call. `fields` must be empty or start
    // with a comma.
    write_(out_stream::output,
           "{" + json_board_fields(label_) + ", \"event\": " + json_quoted(name) + fields + "}\n");
}

void json_events::started() {
    event("start", options_.sha256.empty() ? "" : ", \"sha256\": " + json_quoted(options_.sha256));
}

void json_events::message(out_stream stream, message_kind, std::string_view text) {
    // Text meant for standard output is dropped, since it would break the JSON Lines there; the
    // events tell those steps instead.
    if (stream == out_stream::error) {
        write_(stream, options_.tag_errors ? tagged(tag_, text) : std::string(text));
    }
}

void json_events::bootloader_found(int32_t version) {
    event("bootloader", number_field("version", version));
}

void json_events::chunk_taken(uint32_t sent, uint32_t total) {
    // With every_chunk set, the tracker is not consulted at all. Otherwise a negative result from
    // it means that this chunk gives no event.
    if (!options_.every_chunk && tenths_.advance(sent, total) < 0) {
        return;
    }
    // Counts arrive in words and are told in bytes, four to a word: 256 words read 1024. Widening
    // first keeps 0x40000000 words from wrapping to 0.
    event("progress",
          number_field("bytes", int64_t{sent} * 4) + number_field("total", int64_t{total} * 4));
}

void json_events::retrying(int attempt, int) {
    // A fresh tracker forgets the failed attempt's progress, so the new attempt's tenths are told
    // from the beginning.
    tenths_ = {};
    event("retry", number_field("attempt", attempt));
}

void json_events::stalled(uint32_t seconds) {
    event("stalled", number_field("seconds", seconds));
    // The warning also goes to people on standard error, through message() so that it is tagged
    // like the board's other messages.
    message(out_stream::error, message_kind::warning, stall_warning(seconds) + "\n");
}

void json_events::finished(const board_outcome& outcome) {
    // Interruption is tested before the status, which is no exit status in that case and must not
    // be told as a failure.
    if (outcome.interrupted) {
        event("interrupted");
    } else if (outcome.status != 0) {
        event("failed", number_field("status", outcome.status) + ", \"message\": " +
                            json_quoted_utf8(without_last_line_feed(outcome.failure)));
    } else {
        event("done", number_field("status", 0) +
                          ", \"finish_confirmed\": " + json_bool_or_null(outcome.finish_confirmed) +
                          ", \"seconds\": " + seconds_text(outcome.seconds));
    }
}

json_report::json_report(report_writer write, std::string sha256, bool several)
    : write_(std::move(write)), sha256_(std::move(sha256)), several_(several) {}

std::unique_ptr<board_events> json_report::board_form(const board_label& board) {
    // One flag sets both options in opposite ways: a single board tells every chunk untagged,
    // several tell tenths and tag their errors.
    return std::make_unique<json_events>(board, json_event_options{!several_, several_, sha256_},
                                         write_);
}

void json_report::arrived(const board_label& board) {
    write_(out_stream::output, "{" + json_board_fields(board) + ", \"event\": \"arrived\"}\n");
}

void json_report::left(const board_label& board) {
    write_(out_stream::output, "{" + json_board_fields(board) + ", \"event\": \"left\"}\n");
}

void json_report::message(out_stream, const std::string& text) {
    // The requested stream is ignored: plain text on standard output would spoil it for a JSON
    // reader.
    write_(out_stream::error, text);
}

void json_report::socket_went_bad(const board_label& board, size_t failures) {
    write_(out_stream::output, socket_warning_json(board.location, board.slot, failures));
}
