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

// Returns 0 with `serial` set, else the exit status after its message, if any.
int choose_board(int32_t board_index, char (&serial)[SERIAL_BUFFER_SIZE], uint32_t& location) {
    switch (select_board(board_index, serial, &location)) {
        case board_selection::chosen:
            return 0;
        case board_selection::no_devices:
            return -100;
        case board_selection::no_memory:
            return -1;
        case board_selection::list_failed:
            print_error("ERROR: Could not find any device\n");
            return -100;
        case board_selection::not_found:
            break;
    }
    print_error("ERROR: Vornelikon device not found\n");
    return -100;
}

// Returns 0 with `chosen` set to the boards to run in list order, else the exit status after the
// messages: a board named but missing fails the run before any board is touched. `status` is
// what the run ends with if every chosen board is programmed.
int choose_boards(const command_line& line, std::vector<board_target>& chosen, int& status) {
    if (!line.all && line.serials.empty() && line.locations.empty()) {
        char serial[SERIAL_BUFFER_SIZE];
        uint32_t location = 0;
        if (const int failed = choose_board(line.board_index, serial, location)) {
            return failed;
        }
        chosen = {board_target{serial, location}};
        return 0;
    }
    std::vector<listed_device> devices;
    if (const int failed = read_device_list(devices)) {
        return failed;
    }
    const board_choice choice = line.all               ? choose_free_boards(devices)
                                : line.serials.empty() ? choose_by_location(devices, line.locations)
                                                       : choose_by_serial(devices, line.serials);
    for (const std::string& message : choice.messages) {
        print_error(message + "\n");
    }
    if (choice.refused) {
        return choice.status;
    }
    if (choice.boards.empty()) {
        if (choice.messages.empty()) {
            print_error("ERROR: Vornelikon device not found\n");
        }
        return -100;
    }
    chosen = choice.boards;
    status = choice.status;
    return 0;
}

// A run of every board chosen, by index, serial numbers, locations or --all: one board alone runs
// as a single run unless JSON is asked for.
int run_chosen_boards(const command_line& line, run_inputs& inputs, const stop_requests& stop,
                      const board_program& program) {
    std::vector<board_target> chosen;
    int choice_status = 0;
    if (const int status = choose_boards(line, chosen, choice_status)) {
        return status;
    }
    std::vector<board_label> boards;
    for (const board_target& target : chosen) {
        boards.push_back(label_of(target, inputs.slots, line.slots_file.has_value()));
    }
    const terminal_escapes escapes;
    const output_setup out = console_for(line, escapes);
    const std::unique_ptr<run_report> report =
        report_for(line, inputs, boards, out, escapes.enabled());
    // Several boards are sent the very same chunks, read once.
    if (!inputs.in_memory && boards.size() > 1) {
        if (const int status = read_image(inputs.img, inputs.memory)) {
            return status;
        }
        inputs.in_memory = true;
    }
    const std::unique_ptr<result_commands> commands = result_commands_for(line, *report, stop);
    board_set set = set_of(line, inputs, stop);
    follow_results(set, commands.get());
    const std::vector<board_outcome> outcomes =
        run_boards(boards, std::move(set), program, *report);
    const int status = overall_status(outcomes);
    if (status != 0) {
        return status;
    }
    if (choice_status != 0) {
        return choice_status;
    }
    return inputs.log && inputs.log->failed() ? -1 : 0;
}

}  // namespace

int run_command(const command_line& line, const stop_requests& stop, const board_program& program) {
    run_inputs inputs;
    if (const int status = prepare_run(line, stop, inputs)) {
        return status;
    }
    if (const int status = load_library()) {
        return status;
    }
    return line.watch ? run_station_command(line, inputs, stop, program)
                      : run_chosen_boards(line, inputs, stop, program);
}
