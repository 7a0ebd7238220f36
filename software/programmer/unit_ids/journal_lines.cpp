// Reading and writing the journal's lines: our own shapes read quickly, anything else by
// nlohmann-json.
#include "unit_ids/journal_lines.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/sha256.h"
#include "report/json_text.h"
#include "unit_ids/flat_json.h"

namespace {

std::optional<id_state> state_of(std::string_view name) {
    // Compares with what `state_name` gives, the same function that `outcome_line` writes with, so
    // the reader and the writer share one spelling of each state.
    for (const id_state state :
         {id_state::reserved, id_state::programmed, id_state::released, id_state::voided}) {
        if (state_name(state) == name) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> session_number(const flat_member& member) {
    uint32_t number = 0;
    const char* end = member.value.data() + member.value.size();
    const auto [stop, failed] = std::from_chars(member.value.data(), end, number);
    // The whole value must be a number: "3.5" stops at the point, "-1" is refused for an unsigned
    // type, and 4294967296 is out of range. A quoted "3" is refused as well.
    if (member.is_string || failed != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return number;
}

// The meaning of a line's members: a definition is read apart, since it is no flat object.
std::optional<journal_line> line_of(const flat_object& object) {
    std::optional<std::string_view> id;
    std::optional<std::string_view> state;
    std::optional<uint32_t> session;
    // Tells a session that is present but unusable, which spoils the whole line, from one that is
    // absent, which an outcome line may have. Other members of an unexpected type or an unknown
    // key, such as `host` or `location`, are passed over.
    bool session_wrong = false;
    journal_line line;
    for (size_t at = 0; at < object.count; ++at) {
        const flat_member& member = object.members[at];
        if (member.key == "id" && member.is_string) {
            id = member.value;
        } else if (member.key == "state" && member.is_string) {
            state = member.value;
        } else if (member.key == "session") {
            session = session_number(member);
            session_wrong = !session;
        } else if (member.key == "serial" && member.is_string) {
            line.serial = member.value;
        } else if (member.key == "time" && member.is_string) {
            line.time = member.value;
        }
    }
    if (session_wrong) {
        return std::nullopt;
    }
    if (!id) {
        // Without an ID the line can only be a session's. A `state` beside it means an ID line
        // that lost its ID, which must not be taken for a session.
        if (!session || state) {
            return std::nullopt;
        }
        line.kind = line_kind::session;
        line.session = *session;
        return line;
    }
    const std::optional<id_state> known = state ? state_of(*state) : std::nullopt;
    // A reservation needs its session, by which the model later judges whether the run has ended,
    // and the serial it was made for. An outcome may lack both; its session then reads as 0.
    if (!known || (*known == id_state::reserved && (!session || line.serial.empty()))) {
        return std::nullopt;
    }
    line.kind = line_kind::id;
    line.id = *id;
    line.state = *known;
    line.session = session.value_or(0);
    return line;
}

// Any other line, read as a document: its strings and integers as a flat object's, and a
// definition apart.
std::optional<journal_line> parsed_line(std::string_view text, std::vector<std::string>& held) {
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which the next test catches.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    if (const auto definition = document.find("definition"); definition != document.end()) {
        if (!definition->is_object()) {
            return std::nullopt;
        }
        // Dumping again gives compact text with sorted keys, whatever the spacing or key order on
        // the line. `journal_definition` dumps the same way, so the model can compare the two as
        // plain text.
        held.assign(1, definition->dump());
        journal_line line;
        line.kind = line_kind::definition;
        line.definition = held.front();
        return line;
    }
    // Room for every text, so that none moves while others are added.
    held.clear();
    // Each member takes two entries, its key and its value, and the count is checked before each
    // pair is added. If the vector grew past this room, the strings would move, and views of short
    // ones, whose characters lie inside the string object, would dangle.
    held.reserve(2 * FLAT_MEMBERS);
    flat_object object;
    for (const auto& [key, value] : document.items()) {
        if (object.count == FLAT_MEMBERS) {
            return std::nullopt;
        }
        const bool is_string = value.is_string();
        // Values that are neither strings nor integers take up no place among the members, so
        // `line_of` treats them as absent.
        if (!is_string && !value.is_number_integer()) {
            continue;
        }
        held.push_back(key);
        const std::string_view key_view = held.back();
        held.push_back(is_string ? value.get<std::string>() : value.dump());
        object.members[object.count++] = {key_view, held.back(), is_string};
    }
    return line_of(object);
}

// The line read by a glance, as a document would read our own lines: true with `out` set when
// the glance settled it, false when the line needs a document.
bool glance_at(std::string_view line, std::optional<journal_line>& out) {
    flat_object object;
    if (!read_flat_object(line, object)) {
        return false;
    }
    // The result may be empty and still be final: a flat object that lacks what its kind needs is
    // no journal line, and reading it as a document is not tried.
    out = line_of(object);
    return true;
}

}  // namespace

std::optional<journal_line> parse_journal_line(std::string_view line,
                                               std::vector<std::string>& held) {
    std::optional<journal_line> glanced;
    // On this path the texts are views of `line` itself and `held` is left untouched; only
    // `parsed_line` fills it. A caller must therefore keep both alive while it uses the result.
    if (glance_at(line, glanced)) {
        return glanced;
    }
    return parsed_line(line, held);
}

std::string journal_definition(const unit_id_file& file) {
    const id_sequence& ids = file.ids;
    nlohmann::json definition = {{"offset", file.offset}, {"format", id_format_name(ids.format())}};
    // A counter is described by its bounds and step, a list by its count and a hash, so the first
    // line stays short however long the list is. Any change to these makes the model refuse the
    // journal as one of another definition.
    if (const std::optional<id_counter>& counter = ids.counter_bounds()) {
        definition["first"] = id_number_text(ids.format(), counter->first);
        definition["last"] = id_number_text(ids.format(), counter->last);
        definition["step"] = counter->step;
    } else {
        sha256_hash hash;
        for (const std::string& text : ids.list_texts()) {
            hash.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            // The line feed marks where each text ends; without it the lists "ab", "c" and "a",
            // "bc" would hash alike.
            hash.add(reinterpret_cast<const uint8_t*>("\n"), 1);
        }
        const std::string sha256 = hash.hex();
        if (sha256.empty()) {
            return {};
        }
        definition["list"] = {{"ids", ids.list_texts().size()}, {"sha256", sha256}};
    }
    return definition.dump();
}

std::string definition_line(const std::string& definition, const line_context& context,
                            const std::string& version) {
    // `definition` is JSON text already and goes in as it is; quoting it would turn the object
    // into a string, which `parsed_line` refuses.
    return "{\"definition\": " + definition + ", \"time\": " + json_quoted_utf8(context.time) +
           ", \"host\": " + json_quoted_utf8(context.host) +
           ", \"version\": " + json_quoted_utf8(version) + "}\n";
}

std::string session_line(uint32_t session, const line_context& context) {
    return "{\"session\": " + std::to_string(session) +
           ", \"time\": " + json_quoted_utf8(context.time) +
           ", \"host\": " + json_quoted_utf8(context.host) + "}\n";
}

std::string reservation_line(const std::string& id, const id_request& board, uint32_t session,
                             const line_context& context) {
    // The members `line_of` needs for a reservation are all here: `id`, `state`, `serial` and
    // `session`. The location, slot and host are for people, as the reader does not keep them.
    std::string line = "{\"id\": " + json_quoted(id) +
                       ", \"state\": \"reserved\", \"serial\": " + json_quoted(board.serial) +
                       ", \"location\": " + std::to_string(board.location);
    if (board.slot) {
        line += ", \"slot\": " + json_quoted_utf8(*board.slot);
    }
    return line + ", \"time\": " + json_quoted_utf8(context.time) +
           ", \"host\": " + json_quoted_utf8(context.host) +
           ", \"session\": " + std::to_string(session) + "}\n";
}

std::string serial_as_read(std::string_view serial) {
    // Goes through the same quoting that the lines are written with and the same parser, so the
    // result matches a serial taken from the journal. A byte E9, for instance, comes back as the
    // two bytes C3 A9, and a lookup by the raw byte would miss it.
    return nlohmann::json::parse(json_quoted(serial), nullptr, false).get<std::string>();
}

std::string outcome_line(const std::string& id, id_state state, const std::string& serial,
                         const line_context& context) {
    std::string line =
        "{\"id\": " + json_quoted(id) + ", \"state\": \"" + std::string(state_name(state)) + "\"";
    // The model fills in a missing serial from the open reservation, if there is one.
    if (!serial.empty()) {
        line += ", \"serial\": " + json_quoted(serial);
    }
    return line + ", \"time\": " + json_quoted_utf8(context.time) + "}\n";
}
