// What the program says of the result commands, each a whole line ending in "\n".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// "WARNING: The result command for [TAG] ended with status N"
std::string command_status_warning(std::string_view tag, int status);

// "WARNING: The result command for [TAG] was ended after N s": its limit, 30 s, or 5 s after an
// interruption.
std::string command_limit_warning(std::string_view tag, int64_t seconds);

// "WARNING: The result command for [TAG] could not be started: <reason>"
std::string command_start_warning(std::string_view tag, std::string_view reason);

// "WARNING: The result commands are falling behind (N waiting)"
std::string commands_behind_warning(size_t waiting);

// Why the program gave up the commands that were left at its end.
enum class commands_cut { end_limit, stopped };

// "WARNING: The result commands did not finish within N s; the one for [TAG] was ended and M
// were not run" at the end's limit, "WARNING: The result commands were stopped; ..." when a
// further stop request or a closed console ended them; either part alone when the other has
// nothing to tell.
std::string commands_cut_warning(commands_cut why, int64_t end_limit_seconds,
                                 const std::optional<std::string>& ended_tag, size_t not_run);
