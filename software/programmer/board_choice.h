// Which boards a several-board run programs, chosen from the device list read once.
#pragma once

#include <string>
#include <vector>

#include "board_link/discovery.h"

// Every matching board that no other program holds open, in list order.
std::vector<std::string> free_boards(const std::vector<listed_device>& devices);

struct named_boards {
    std::vector<std::string> serials;  // in list order
    struct unavailable {
        std::string serial;
        serial_lookup why;  // absent or in_use
    };
    std::vector<unavailable> missing;  // in the order the serial numbers were given
};

// The boards with these serial numbers, and those of them that cannot be programmed.
named_boards boards_named(const std::vector<listed_device>& devices,
                          const std::vector<std::string>& serials);
