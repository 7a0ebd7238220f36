// Which boards a run programs, chosen from one reading of the device list: every free board, or
// those named by serial number or by location. Every list entry is kept apart, so that two
// bridges that report one serial number are told apart rather than taken for one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board_link/discovery.h"
#include "report/board_label.h"
#include "result/result.h"
#include "sockets/slots.h"

// A board chosen from the list: by what it is opened and known.
struct board_target {
    std::string serial;
    uint32_t location = 0;

    bool operator==(const board_target&) const = default;
};

// The board as the forms name it: its socket's name from `slots`, and its socket in its tag
// where `socket_in_tag`.
board_label label_of(const board_target& target, const slot_names& slots, bool socket_in_tag);

struct board_choice {
    std::vector<board_target> boards;  // to program, in list order
    // What keeps other boards from being programmed, "ERROR: ..." or "WARNING: ..." lines without
    // their line feed, in list order.
    std::vector<std::string> messages;
    // -100 when boards were left out because they report one serial number; 0 otherwise.
    int status = 0;
};

// Every free board in list order. Boards that share a serial number, and boards without one, are
// left out with a message each.
board_choice choose_free_boards(const std::vector<listed_device>& devices);

// The boards with these serial numbers, in list order. A board named that is absent, open in
// another program or shared by two boards fails the choice with status -100, its message naming
// every such board in the order they were named: the run touches no board.
result<board_choice> choose_by_serial(const std::vector<listed_device>& devices,
                                      const std::vector<std::string>& serials);

// The free boards at these locations, in list order; a location without one fails the choice as
// choose_by_serial does.
result<board_choice> choose_by_location(const std::vector<listed_device>& devices,
                                        const std::vector<uint32_t>& locations);

// The serial numbers that more than one board of the list reports.
std::vector<std::string> shared_serials(const std::vector<listed_device>& devices);

// The messages of the choice.
std::string duplicate_serial_message(const std::string& serial);
std::string no_serial_message(uint32_t location);
