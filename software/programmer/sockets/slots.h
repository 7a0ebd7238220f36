// The slot file, which names the sockets of a programming station by their boards' location ids.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "result/result.h"

// The file is text with one socket a line: the location id in decimal, white space (spaces or
// tabs), and a name of 1 to 16 characters of A-Z a-z 0-9 _ . - that no other socket has, such as
//
//     # Station 4, left tray
//     3    A3
//     4    A4
//
// Blank lines and those whose first non-blank character is '#' are ignored, as is white space
// around the two fields; Windows line ends and a UTF-8 byte order mark at the start are taken.
struct slot_names {
    std::map<uint32_t, std::string> by_location;
};

// The name of the socket at `location`, if it has one.
std::optional<std::string> slot_at(const slot_names& names, uint32_t location);

// Reads the sockets from `text`, the content of the file named `file_name` as the messages name
// it: the sockets when the whole file is right, a file without any socket too; else a failure of
// status -2 that names the first wrong line.
result<slot_names> parse_slots(std::string_view text, const std::string& file_name);

// As parse_slots, with the file read by its UTF-8 path.
result<slot_names> read_slots(const std::string& utf8_path);
