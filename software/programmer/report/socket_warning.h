// What a station says of a socket that went bad, as text and as a JSON event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// "WARNING: Socket A3 failed 3 boards in a row; check the fixture\n", with the socket's name, else
// its location id.
std::string socket_warning_text(uint32_t location, const std::optional<std::string>& slot,
                                size_t failures);

// {"location": 3, "slot": "A3", "event": "socket_warning", "failures": 3} and a line feed; the
// slot only when the socket has a name, as in the boards' events.
std::string socket_warning_json(uint32_t location, const std::optional<std::string>& slot,
                                size_t failures);
