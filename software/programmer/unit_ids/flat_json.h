// The members of a JSON object that holds only plain strings and whole numbers, read in one pass
// without building a document. The journal's own lines are such objects, and a journal of a
// hundred thousand IDs must be read in a few tens of milliseconds, about ten times faster than a
// document parser reads it; any other line is left to nlohmann-json.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

struct flat_member {
    std::string_view key;
    std::string_view value;  // a string's characters, or a number's digits and sign
    bool is_string = false;
};

inline constexpr size_t FLAT_MEMBERS = 16;

struct flat_object {
    std::array<flat_member, FLAT_MEMBERS> members;
    size_t count = 0;
};

// Reads `text` as one JSON object, white space around it allowed, whose keys and string values
// are printable ASCII without escapes and whose other values are integers, at most FLAT_MEMBERS
// of them. False for anything else, valid JSON or not: such text is for a full parser. The views
// point into `text`.
bool read_flat_object(std::string_view text, flat_object& out);
