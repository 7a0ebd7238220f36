// The lines of the unit-ID journal, each a JSON object: the definition of the IDs first, a line
// for each program's session, then a reservation for each ID given and its outcome.
//
//     {"definition": {"first":"100000","format":"u32le","last":"199999","offset":261888,
//      "step":1}, "time": "...", "host": "...", "version": "programmer 1.1.0"}
//     {"session": 3, "time": "2026-12-20T14:03:07.412Z", "host": "line4-station"}
//     {"id": "100231", "state": "reserved", "serial": "VK000123", "location": 3, "slot": "A3",
//      "time": "...", "host": "...", "session": 3}
//     {"id": "100231", "state": "programmed", "serial": "VK000123", "time": "..."}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/unit_id_state.h"
#include "unit_ids/id_file.h"

enum class line_kind : uint8_t { definition, session, id };

// One line of the journal as read. Its texts are views of the line, or of the texts that reading
// it needed to keep.
struct journal_line {
    line_kind kind = line_kind::id;
    std::string_view definition;  // definition lines: as journal_definition writes it
    uint32_t session = 0;         // session lines: their byte; reservations: their session's
    std::string_view id;          // ID lines: the ID's text form
    id_state state = id_state::reserved;
    std::string_view serial;  // reservations, and outcomes that name it
    std::string_view time;
};

// The line read, without its line feed; empty for a line that is no journal line: cut short,
// not JSON, or without what its kind needs. A line that needed more than a glance keeps its texts
// in `held`, which must outlive the result.
std::optional<journal_line> parse_journal_line(std::string_view line,
                                               std::vector<std::string>& held);

// The ID definition as the journal's first line records it, as JSON text that is the same for
// the same definition: the offset, the format, and the source (the counter's bounds and step, or
// the number of the list's IDs and the SHA-256 of their text forms, each followed by a line
// feed). Empty when the platform's hashing failed.
std::string journal_definition(const unit_id_file& file);

// Who the lines are written by, and when.
struct line_context {
    std::string time;  // as utc_time_text writes it
    std::string host;
};

// The board that an ID is reserved for.
struct id_request {
    std::string serial;
    uint32_t location = 0;
    std::optional<std::string> slot;
};

// A board's serial number as the lines read back from the journal give it: its bytes that are no
// printable ASCII are written as \u00XX, which reads back as the UTF-8 of U+00XX.
std::string serial_as_read(std::string_view serial);

// Each line ends with a line feed.
std::string definition_line(const std::string& definition, const line_context& context,
                            const std::string& version);
std::string session_line(uint32_t session, const line_context& context);
std::string reservation_line(const std::string& id, const id_request& board, uint32_t session,
                             const line_context& context);
// `serial` may be empty, and is then left out.
std::string outcome_line(const std::string& id, id_state state, const std::string& serial,
                         const line_context& context);
