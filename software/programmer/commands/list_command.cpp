// The list of the bridges attached, and the loading of the vendor library.
#include "commands/list_command.h"

#include <string>

#include "commands/command_output.h"
#include "d3xx/d3xx.h"
#include "platform/console.h"
#include "report/board_list.h"

int read_device_list(std::vector<listed_device>& devices) {
    switch (list_devices(devices)) {
        case device_listing::listed:
        case device_listing::empty:
            return 0;
        case device_listing::no_memory:
            print_error("ERROR: Not enough memory for the device list\n");
            return -1;
        case device_listing::create_failed:
        case device_listing::read_failed:
            break;
    }
    print_error("ERROR: Could not find any device\n");
    return -100;
}

int load_library() {
    if (const std::string error = d3xx_load(); !error.empty()) {
        print_error("ERROR: " + error + "\n");
        return -100;
    }
    return 0;
}

int list_boards(bool json) {
    std::vector<listed_device> devices;
    if (const int status = load_library()) {
        return status;
    }
    if (const int status = read_device_list(devices)) {
        return status;
    }
    return written(console_write(out_stream::output,
                                 json ? board_list_json(devices) : board_list_text(devices)));
}
