// The command a command line asks for.
#include "commands/commands.h"

#include <string>

#include "commands/command_output.h"
#include "commands/list_command.h"
#include "commands/report_command.h"
#include "commands/run_command.h"
#include "platform/console.h"

#ifndef PROGRAMMER_VERSION
#error "PROGRAMMER_VERSION is the project's version; the build sets it"
#endif

namespace {

// Picks the command from the parsed command line and returns its exit status. Help is answered
// first, then misuse is refused, and only then does the mode decide; a run leaves the switch and
// still has to have an image.
int refuse(const command_line& line, const failure& misuse) {
    print_error(misuse.message + "\n" + usage_line(line.program));
    return misuse.status;
}

}  // namespace

int run_program(const command_line& line, const stop_requests& stop, const board_program& program) {
    // Help comes before the misuse check, so a faulty line that asks for help gets the text and
    // not an error.
    if (line.mode == program_mode::help) {
        return written(console_write(out_stream::output, help_text(line.program)));
    }
    if (line.misuse) {
        return refuse(line, *line.misuse);
    }
    switch (line.mode) {
        case program_mode::version:
            return written(
                console_write(out_stream::output, "programmer " PROGRAMMER_VERSION "\n"));
        case program_mode::list:
            return list_boards(line.json);
        case program_mode::report:
            return report_logs(line);
        case program_mode::help:
        case program_mode::run:
            break;
    }
    // Without an image only the usage line is printed, and no run starts.
    if (!line.image) {
        print_error(usage_line(line.program));
        return -2;
    }
    return run_command(line, stop, program);
}

stop_mode stop_mode_of(const command_line& line) {
    // Tested before watch, so a report line with watch set still stops as a report.
    if (line.mode == program_mode::report) {
        return stop_mode::report;
    }
    return line.watch ? stop_mode::station : stop_mode::run;
}
