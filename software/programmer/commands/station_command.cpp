// A station fed from the list readings.
#include "commands/station_command.h"

#include <memory>

#include "commands/form_choice.h"
#include "commands/result_command.h"
#include "report/run_report.h"
#include "runs/station.h"

// Gathers the shared board settings and the station's own options into one setup, adds the result
// commands, and lets the station's status become the exit status.
int run_station_command(const command_line& line, run_inputs& inputs, const stop_requests& stop,
                        const board_program& program) {
    station_setup setup;
    setup.set = set_of(line, inputs, stop);
    setup.count = line.count;
    setup.locations = line.locations;
    setup.slots = inputs.slots;
    setup.finishing = stop.finishing();
    if (inputs.log) {
        // Queried at each call, so a log failing mid-run shows.
        setup.cannot_record = [&inputs] { return inputs.log->failed(); };
    }
    const terminal_escapes escapes;
    const output_setup out = console_for(line, escapes);
    const std::unique_ptr<run_report> report = report_for(line, inputs, {}, out, escapes.enabled());
    // Declared after the report it writes through, hence destroyed before it.
    const std::unique_ptr<result_commands> commands = result_commands_for(line, *report, stop);
    follow_results(setup.set, commands.get());
    return run_station(setup, program, *report);
}
