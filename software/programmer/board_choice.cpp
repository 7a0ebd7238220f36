// Board choice by --all and by serial numbers, over one reading of the device list.
#include "board_choice.h"

#include <algorithm>

std::vector<std::string> free_boards(const std::vector<listed_device>& devices) {
    std::vector<std::string> serials;
    for (const listed_device& device : devices) {
        // An empty serial number cannot be opened, as a single run never chooses it either.
        const std::string serial = serial_of(device.node);
        if (device.board_index >= 0 && !is_open_elsewhere(device.node) && !serial.empty() &&
            std::find(serials.begin(), serials.end(), serial) == serials.end()) {
            serials.push_back(serial);
        }
    }
    return serials;
}

named_boards boards_named(const std::vector<listed_device>& devices,
                          const std::vector<std::string>& serials) {
    named_boards named;
    for (const std::string& serial : serials) {
        const serial_lookup found = find_board_by_serial(devices, serial);
        if (found != serial_lookup::free) {
            named.missing.push_back({serial, found});
        }
    }
    for (const std::string& serial : free_boards(devices)) {
        if (std::find(serials.begin(), serials.end(), serial) != serials.end()) {
            named.serials.push_back(serial);
        }
    }
    return named;
}
