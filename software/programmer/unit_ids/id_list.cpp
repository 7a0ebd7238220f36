// Reading a list of unit IDs and checking each.
#include "unit_ids/id_list.h"

#include <unordered_map>
#include <utility>

#include "base/text_lines.h"

namespace {

std::string number_rule(const id_format& format) {
    return "a number from 0 to " + std::to_string(largest_id_number(format)) +
           ", decimal or 0x hex";
}

}  // namespace

std::string list_id_rule(const id_format& format) {
    // Only numbers leave the switch; the other kinds return their own wording from it.
    switch (format.kind) {
        case id_kind::number:
            break;
        case id_kind::mac:
            return "a MAC address such as 00:1B:44:11:3A:B7";
        case id_kind::text:
            return "1 to " + std::to_string(format.size) + " printable ASCII characters";
    }
    return number_rule(format);
}

std::string counter_id_rule(const id_format& format) {
    // A counter of a text format counts in decimal digits, so the wording for a list's printable
    // characters would mislead; for the other kinds a list and a counter take the same spellings.
    if (format.kind == id_kind::text) {
        return "a number of at most " + std::to_string(format.size) + " decimal digits";
    }
    return list_id_rule(format);
}

// The first line at fault ends the reading, so a caller gets either the whole list or a failure,
// never part of a list.
result<std::vector<std::string>> parse_id_list(std::string_view text,
                                               const std::string& message_path,
                                               const id_format& format) {
    std::vector<std::string> texts;
    std::unordered_map<std::string, size_t> line_of_id;
    text_lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (is_blank_or_comment(line)) {
            continue;
        }
        const std::string_view given = trimmed(line);
        const std::string where =
            "ERROR: " + message_path + ":" + std::to_string(lines.number()) + ": ";
        // Stays empty when the line does not fit the format, which the test below relies on: an ID
        // that fits has at least one character.
        std::string id;
        if (format.kind == id_kind::text) {
            // Text is kept as given, not normalised, so "7" and "007" are two different IDs here,
            // while a number format turns both into 7.
            if (is_id_text(format, given)) {
                id = given;
            }
        } else if (const std::optional<uint64_t> number = parse_id_number(format, given)) {
            id = id_number_text(format, *number);
        }
        if (id.empty()) {
            return failure{-2, where + std::string(given) + " does not fit " +
                                   id_format_name(format) + " (" + list_id_rule(format) + ")"};
        }
        // The same ID in two spellings, such as 16 and 0x10, is given twice all the same.
        const auto [earlier, first_time] = line_of_id.emplace(id, lines.number());
        // `emplace` leaves an entry that is there already untouched, so `earlier` names the line
        // that gave the ID first. The map holds its own copy of the text, which lets `id` be moved
        // into the result afterwards.
        if (!first_time) {
            return failure{-2, where + std::string(given) + " is given on line " +
                                   std::to_string(earlier->second) + " already"};
        }
        texts.push_back(std::move(id));
    }
    return texts;
}
