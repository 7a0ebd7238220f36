// Board choice by --all, by serial numbers and by locations, over one reading of the device list.
#include "sockets/board_choice.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "report/device_text.h"

namespace {

// Picks the list entries that a run programs and turns each into a target of serial number and
// location. Each of the three choices first takes the shared serial numbers from the whole list,
// boards open elsewhere included, because such a number cannot tell which board is meant.
// choose_free_boards leaves unsuitable boards out and goes on, while the choices by serial number
// and by location gather their messages and then refuse as a whole. All three give the boards in
// list order, whatever the order of the request.
bool is_board(const listed_device& device) {
    return device.board_index >= 0;
}

bool is_free_board(const listed_device& device) {
    return is_board(device) && !is_open_elsewhere(device.node);
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

board_target target_of(const std::vector<listed_device>& devices, size_t entry) {
    return {serial_of(devices[entry].node), devices[entry].node.LocId};
}

// The choice refused, for every reason given, one a line.
failure refusal(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) {
        // The line feed goes before each message but the first, so the text ends without one.
        text += (text.empty() ? "" : "\n") + message;
    }
    return {-100, text};
}

}  // namespace

std::string duplicate_serial_message(const std::string& serial) {
    return "ERROR: Two boards report serial number " + printable(serial) +
           "; give each its own serial number";
}

std::string no_serial_message(uint32_t location) {
    return "WARNING: The board at location " + std::to_string(location) +
           " reports no serial number and is skipped";
}

std::vector<std::string> shared_serials(const std::vector<listed_device>& devices) {
    std::map<std::string, int> boards;
    std::vector<std::string> shared;
    for (const listed_device& device : devices) {
        const std::string serial = serial_of(device.node);
        // The order of the tests matters: only boards with a serial number reach the increment.
        // Comparing with exactly 2 adds a number once, even when a third board reports it.
        if (is_board(device) && !serial.empty() && ++boards[serial] == 2) {
            shared.push_back(serial);
        }
    }
    return shared;
}

board_choice choose_free_boards(const std::vector<listed_device>& devices) {
    board_choice choice;
    const std::vector<std::string> shared = shared_serials(devices);
    // Shared serial numbers already reported, so that two boards with one number give one message
    // rather than two.
    std::vector<std::string> told;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!is_free_board(devices[i])) {
            continue;
        }
        const board_target target = target_of(devices, i);
        // Tested before the shared numbers, which never include the empty one; this case leaves
        // the status at 0.
        if (target.serial.empty()) {
            choice.messages.push_back(no_serial_message(target.location));
        } else if (!contains(shared, target.serial)) {
            choice.boards.push_back(target);
        } else if (!contains(told, target.serial)) {
            told.push_back(target.serial);
            choice.messages.push_back(duplicate_serial_message(target.serial));
            choice.status = -100;
        }
    }
    return choice;
}

result<board_choice> choose_by_serial(const std::vector<listed_device>& devices,
                                      const std::vector<std::string>& serials) {
    board_choice choice;
    const std::vector<std::string> shared = shared_serials(devices);
    for (const std::string& serial : serials) {
        // Searches boards open elsewhere too, so that one in use is told as open rather than as
        // not found.
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) {
            return is_board(device) && serial_of(device.node) == serial;
        });
        if (found == devices.end()) {
            choice.messages.push_back("ERROR: Vornelikon device " + serial + " not found");
        } else if (contains(shared, serial)) {
            choice.messages.push_back(duplicate_serial_message(serial));
        } else if (is_open_elsewhere(found->node)) {
            choice.messages.push_back("ERROR: Vornelikon device " + serial +
                                      " is open in another program");
        }
    }
    // Checked only after the whole request has been looked through, so that one refusal names
    // every wrong board.
    if (!choice.messages.empty()) {
        return refusal(choice.messages);
    }
    // Walks the devices rather than the request, which gives list order and takes a board once
    // even if its serial number was given twice. No two boards can match one number here, as
    // shared ones were refused above.
    for (size_t i = 0; i < devices.size(); ++i) {
        if (is_board(devices[i]) && contains(serials, serial_of(devices[i].node))) {
            choice.boards.push_back(target_of(devices, i));
        }
    }
    return choice;
}

result<board_choice> choose_by_location(const std::vector<listed_device>& devices,
                                        const std::vector<uint32_t>& locations) {
    board_choice choice;
    const std::vector<std::string> shared = shared_serials(devices);
    std::vector<size_t> chosen;
    for (const uint32_t location : locations) {
        // Only free boards match, so a board open in another program is told as no device at its
        // location.
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) {
            return is_free_board(device) && device.node.LocId == location;
        });
        const std::string serial = found == devices.end() ? "" : serial_of(found->node);
        // This branch has no `continue`: the warning gives the reason, and the error after the
        // chain follows it for the same location.
        if (found != devices.end() && serial.empty()) {
            choice.messages.push_back(no_serial_message(location));
        } else if (found != devices.end() && contains(shared, serial)) {
            choice.messages.push_back(duplicate_serial_message(serial));
            continue;
        } else if (found != devices.end()) {
            chosen.push_back(static_cast<size_t>(found - devices.begin()));
            continue;
        }
        choice.messages.push_back("ERROR: No Vornelikon device at location " +
                                  std::to_string(location));
    }
    // Each location adds either one index to `chosen` or at least one message, so a shortfall
    // means that some location failed.
    if (chosen.size() < locations.size()) {
        return refusal(choice.messages);
    }
    // The indexes were gathered in the order of the request; sorting them restores list order.
    std::sort(chosen.begin(), chosen.end());
    for (const size_t i : chosen) {
        choice.boards.push_back(target_of(devices, i));
    }
    return choice;
}

board_label label_of(const board_target& target, const slot_names& slots, bool socket_in_tag) {
    return {target.serial, target.location, slot_at(slots, target.location), socket_in_tag};
}
