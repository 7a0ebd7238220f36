// The unit-ID file, which says where each board's own ID goes in its image, how it is written,
// which IDs there are, and where the IDs given are kept. It is text, one `key value` a line:
//
//     # VK-100 serial numbers
//     offset 0x3FF00     # where the ID goes: a byte offset into the image, decimal or 0x hex
//     format u32le       # u16le u16be u32le u32be u64le u64be, mac, or text:N
//     first  100000      # a counter: the first ID, the last that may be given, the step
//     last   199999
//     step   1
//
// or, instead of first, last and step, `list ids.txt`: one ID a line, given in that order. Further
// keys: `journal PATH` (default: the file's path with ".journal" added), `reuse serial`, and
// `warn-below N` (default 100). Blank lines, lines whose first other character is '#', and a '#'
// after white space and all behind it are ignored; Windows line ends and a UTF-8 byte order mark
// are taken. The list file takes blank and '#' lines alike; white space around an ID is no part
// of it. Paths in the file are relative to its folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result/result.h"
#include "unit_ids/id_sequence.h"

struct unit_id_file {
    std::string path;  // as given, as the messages name it
    uint64_t offset = 0;
    id_sequence ids;
    std::string journal_path;
    bool reuse_serial = false;
    uint64_t warn_below = 100;
};

inline constexpr uint64_t DEFAULT_WARN_BELOW = 100;

// The most a list file may hold: about a million IDs of 64 characters.
inline constexpr size_t ID_LIST_LIMIT = size_t{64} << 20;

// Reads the file by its UTF-8 path, and the list it names. A file or list that cannot be read,
// or is wrong, fails with status -2 and "ERROR: FILE:LINE: <what is wrong>" (FILE the list's path
// for a fault within the list).
result<unit_id_file> read_unit_id_file(const std::string& utf8_path);

// As read_unit_id_file, from the file's `text`.
result<unit_id_file> parse_unit_id_file(std::string_view text, const std::string& utf8_path);

// `path` as it is found from the folder of the file `beside`: unchanged when it is absolute.
std::string path_beside(std::string_view beside, std::string_view path);
