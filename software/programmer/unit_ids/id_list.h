// A list of unit IDs, one a line, given in the order of the lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"
#include "unit_ids/id_format.h"

// What a list's IDs of the format look like, for the messages: "a number from 0 to 65535,
// decimal or 0x hex", "a MAC address such as 00:1B:44:11:3A:B7", "1 to 8 printable ASCII
// characters". A counter of a text format takes numbers instead: see counter_id_rule.
std::string list_id_rule(const id_format& format);
std::string counter_id_rule(const id_format& format);

// The IDs of a list file's `text` in their order, each in its text form; none for a list of
// comments. Fails with status -2 and "ERROR: PATH:LINE: ..." for an ID that does not fit the
// format or is given twice, with `message_path` as PATH.
result<std::vector<std::string>> parse_id_list(std::string_view text,
                                               const std::string& message_path,
                                               const id_format& format);
