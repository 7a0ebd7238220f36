// A run of the boards chosen, or a station.
#include "commands/run_command.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board_link/discovery.h"
#include "commands/command_output.h"
#include "commands/form_choice.h"
#include "commands/list_command.h"
#include "commands/result_command.h"
#include "commands/run_inputs.h"
#include "commands/station_command.h"
#include "report/run_report.h"
#include "runs/several_boards.h"
#include "sockets/board_choice.h"

namespace {

const char* const NOT_FOUND = "ERROR: Vornelikon device not found";

// The board at `board_index`; no devices at all fail without a message.
result<board_target> choose_board(int32_t board_index) {
    char serial[SERIAL_BUFFER_SIZE];
    uint32_t location = 0;
    switch (select_board(board_index, serial, &location)) {
        case board_selection::chosen:
            return board_target{serial, location};
        case board_selection::no_devices:
            return failure{-100, ""};
        case board_selection::no_memory:
            return failure{-1, ""};
        case board_selection::list_failed:
            return failure{-100, "ERROR: Could not find any device"};
        case board_selection::not_found:
            break;
    }
    return failure{-100, NOT_FOUND};
}

// The boards to run in list order, with what the run ends with if every one is programmed; else
// the failure that names them all: a board named but missing fails the run before any board is
// touched. What keeps only some boards out is said here, and the others run; no board at all fails
// the run.
result<board_choice> choose_boards(const command_line& line) {
    if (!line.all && line.serials.empty() && line.locations.empty()) {
        result<board_target> board = choose_board(line.board_index);
        if (!board) {
            return board.error();
        }
        return board_choice{{board.value()}, {}, 0};
    }
    const result<std::vector<listed_device>> devices = read_device_list();
    if (!devices) {
        return devices.error();
    }
    const result<board_choice> choice =
        line.all               ? result<board_choice>(choose_free_boards(devices.value()))
        : line.serials.empty() ? choose_by_location(devices.value(), line.locations)
                               : choose_by_serial(devices.value(), line.serials);
    if (!choice) {
        return choice;
    }
    for (const std::string& message : choice->messages) {
        print_error(message + "\n");
    }
    if (choice->boards.empty()) {
        return failure{-100, choice->messages.empty() ? NOT_FOUND : ""};
    }
    return choice;
}

// A run of every board chosen, by index, serial numbers, locations or --all: one board alone runs
// as a single run unless JSON is asked for.
int run_chosen_boards(const command_line& line, run_inputs& inputs, const stop_requests& stop,
                      const board_program& program) {
    const result<board_choice> chosen = choose_boards(line);
    if (!chosen) {
        return reported(chosen.error());
    }
    // Several boards are sent the very same chunks, read once.
    if (!inputs.in_memory && chosen->boards.size() > 1) {
        if (const result<void> read = read_image(inputs.img, inputs.memory); !read) {
            return reported(read.error());
        }
        inputs.in_memory = true;
    }
    std::vector<board_label> boards;
    for (const board_target& target : chosen->boards) {
        boards.push_back(label_of(target, inputs.slots, line.slots_file.has_value()));
    }
    board_set set = set_of(line, inputs, stop);
    // In list order, before any board starts, so that the first board gets the lowest ID.
    std::vector<std::optional<id_reservation>> ids = reserve_unit_ids(set, boards);
    const terminal_escapes escapes;
    const output_setup out = console_for(line, escapes);
    const std::unique_ptr<run_report> report =
        report_for(line, inputs, boards, out, escapes.enabled());
    const std::unique_ptr<result_commands> commands = result_commands_for(line, *report, stop);
    follow_results(set, commands.get());
    const std::vector<board_outcome> outcomes =
        run_boards(boards, std::move(set), program, *report, std::move(ids));
    const int status = overall_status(outcomes);
    if (status != 0) {
        return status;
    }
    if (chosen->status != 0) {
        return chosen->status;
    }
    return inputs.log && inputs.log->failed() ? -1 : 0;
}

}  // namespace

int run_command(const command_line& line, const stop_requests& stop, const board_program& program) {
    run_inputs inputs;
    if (const result<void> ready = prepare_run(line, stop, inputs); !ready) {
        return reported(ready.error());
    }
    if (const result<void> loaded = load_library(); !loaded) {
        return reported(loaded.error());
    }
    return line.watch ? run_station_command(line, inputs, stop, program)
                      : run_chosen_boards(line, inputs, stop, program);
}
