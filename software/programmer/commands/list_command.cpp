// The list of the bridges attached, and the loading of the vendor library.
#include "commands/list_command.h"

#include <string>

#include "commands/command_output.h"
#include "d3xx/d3xx.h"
#include "platform/console.h"
#include "report/board_list.h"

// Loads the vendor library, reads the attached bridges and prints them as text or JSON. Each step
// hands back a result, and the first failure ends the command with its message and status.
result<std::vector<listed_device>> read_device_list() {
    std::vector<listed_device> devices;
    switch (list_devices(devices)) {
        case device_listing::listed:
        // No bridge attached is a success with an empty list, so a caller that needs a board must
        // check for that itself.
        case device_listing::empty:
            return devices;
        case device_listing::no_memory:
            return failure{-1, "ERROR: Not enough memory for the device list"};
        case device_listing::create_failed:
        // Both failures leave the switch for the same message and -100.
        case device_listing::read_failed:
            break;
    }
    return failure{-100, "ERROR: Could not find any device"};
}

result<void> load_library() {
    if (const result<void, failure_reason> loaded = d3xx_load(); !loaded) {
        return failure{-100, "ERROR: " + loaded.error().text};
    }
    return {};
}

int list_boards(bool json) {
    // Comes before the listing, which needs the library.
    if (const result<void> loaded = load_library(); !loaded) {
        return reported(loaded.error());
    }
    const result<std::vector<listed_device>> devices = read_device_list();
    if (!devices) {
        return reported(devices.error());
    }
    return written(console_write(out_stream::output, json ? board_list_json(devices.value())
                                                          : board_list_text(devices.value())));
}
