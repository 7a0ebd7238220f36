// Who a board is, as every output form names it: its serial number and, where sockets count, its
// socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct board_label {
    std::string serial;
    uint32_t location = 0;            // the bridge's location id: its socket
    std::optional<std::string> slot;  // the socket's name, when it has one
    bool socket_in_tag = false;       // in a station, and whenever sockets have names
    std::string unit_id{};            // the board's own unit ID in this run, when it has one
};

// "SERIAL", or with the socket "SLOT SERIAL": its name, else its location id in decimal. The
// serial number is shown printable.
std::string name_of(const board_label& label);

// The name in brackets: "[SERIAL]", "[SLOT SERIAL]".
std::string tag_of(const board_label& label);
