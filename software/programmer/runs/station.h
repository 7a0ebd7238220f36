// The production station: reads the device list again and again and feeds the engine every board
// as it is plugged in, once, each on a thread and a connection of its own beside the others, and
// tells which socket did what.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "board_link/discovery.h"
#include "board_link/stop.h"
#include "report/run_report.h"
#include "runs/board_run.h"
#include "runs/board_runs.h"
#include "sockets/slots.h"
#include "sockets/station_sockets.h"

// How often the list is read: a board is opened soon after it appears.
inline constexpr std::chrono::milliseconds LIST_INTERVAL{100};

struct station_setup {
    board_set set;                    // its interruptions stop the boards being programmed at
                                      // their next wait: the second Ctrl-C, or a closed console
    std::optional<uint32_t> count;    // the runs after which the station ends
    std::vector<uint32_t> locations;  // the sockets watched; every one when empty
    slot_names slots;                 // the sockets' names
    // No more boards are taken, those being programmed finish: the first Ctrl-C, or a hang-up.
    stop_token finishing;
    // Whether a record could not be written: the station then takes no more boards, and those
    // being programmed finish.
    std::function<bool()> cannot_record;
    // How the list is read: the library's, or a test's.
    std::function<device_listing(std::vector<listed_device>&)> list = list_devices;
};

// Runs the station until it has finished `count` runs, or until it is stopped and the boards it
// was programming have ended. Returns 0 when every run programmed its board; else the status of
// the failed run that started first; -1 when a record could not be written; -100 when boards
// were refused for sharing a serial number.
int run_station(const station_setup& setup, const board_program& program, run_report& report);
