// The slot file's reading and checks.
#include "sockets/slots.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/text_lines.h"
#include "platform/text_file.h"

namespace {

// Turns the slot file's text into a map from location to name, line by line, and stops at the
// first line that breaks a rule. Each line is split at blanks, its two fields are checked in turn,
// and then both are looked up among the earlier lines, since neither a location nor a name may
// come twice. The limit is compared with a count of bytes, which equals characters here because
// only ASCII ones are accepted.
constexpr size_t MAX_SLOT_NAME = 16;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Spelled out rather than asked of <cctype>, whose answer depends on the locale.
bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// Runs of blanks, and those at either end, give no empty fields: "  3 \tA3 " gives "3" and "A3".
// The fields are views into `line` and hold only as long as its text does.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        if (is_blank(line[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < line.size() && !is_blank(line[end])) {
            ++end;
        }
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// A slot file that cannot be used is a wrong input, as a wrong option is.
failure wrong(std::string message) {
    return {-2, std::move(message)};
}

bool is_slot_name(std::string_view text) {
    if (text.empty() || text.size() > MAX_SLOT_NAME) {
        return false;
    }
    for (const char c : text) {
        if (!is_name_character(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

result<slot_names> parse_slots(std::string_view text, const std::string& file_name) {
    slot_names names;
    // These two maps keep the line numbers that the messages about duplicates quote; they are
    // dropped once the text is read.
    std::map<uint32_t, size_t> line_of_location;
    // std::less<> lets the map be searched with a string_view, without building a string for each
    // lookup.
    std::map<std::string, size_t, std::less<>> line_of_name;
    text_lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        const size_t number = lines.number();
        if (is_blank_or_comment(line)) {
            continue;
        }
        const std::vector<std::string_view> fields = fields_of(line);
        const std::string where = "ERROR: " + file_name + " line " + std::to_string(number) + ": ";
        // A name with a blank in it ends up here as a third field.
        if (fields.size() != 2) {
            return wrong(where + "expected a location id and a slot name");
        }
        const std::optional<uint32_t> id = location_id(fields[0]);
        if (!id) {
            return wrong(where + "a location id is a decimal number from 0 to 4294967295");
        }
        const uint32_t location = *id;
        if (!is_slot_name(fields[1])) {
            return wrong(where + "a slot name has 1 to 16 characters of A-Z a-z 0-9 _ . -");
        }
        if (const auto named = line_of_location.find(location); named != line_of_location.end()) {
            return wrong(where + "location " + std::to_string(location) + " is named on line " +
                         std::to_string(named->second) + " already");
        }
        // Names are compared exactly, so "A3" and "a3" count as different.
        if (const auto given = line_of_name.find(fields[1]); given != line_of_name.end()) {
            return wrong(where + "slot name " + std::string(fields[1]) + " is given on line " +
                         std::to_string(given->second) + " already");
        }
        // Reached only when the whole line is right, so the three maps always gain their entries
        // together.
        line_of_location.emplace(location, number);
        line_of_name.emplace(std::string(fields[1]), number);
        names.by_location.emplace(location, std::string(fields[1]));
    }
    return names;
}

result<slot_names> read_slots(const std::string& utf8_path) {
    // A file that cannot be read fails with the same status as one with a wrong line, and the
    // reason is passed on in the message.
    const result<std::string, failure_reason> text = read_text_file(utf8_path);
    if (!text) {
        return wrong("ERROR: Cannot read the slot file " + utf8_path + ": " + text.error().text);
    }
    return parse_slots(text.value(), utf8_path);
}

// Uses find rather than operator[], which would add an empty name for an unnamed location.
std::optional<std::string> slot_at(const slot_names& names, uint32_t location) {
    const auto found = names.by_location.find(location);
    return found == names.by_location.end() ? std::nullopt : std::optional(found->second);
}
