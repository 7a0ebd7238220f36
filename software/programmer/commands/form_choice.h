// The choice of a run's form: where it writes, what it knows of the terminal, and which form.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/run_inputs.h"
#include "options.h"
#include "platform/console.h"
#include "report/board_label.h"
#include "report/colour.h"
#include "report/plain_text.h"
#include "report/run_report.h"
#include "report/terminal_painter.h"
#include "report/writer.h"

// Where the forms write and what they know of the terminal.
struct output_setup {
    report_writer write;
    terminal_view terminal;
    std::function<int()> rows;  // the terminal's height, 0 when unknown
    std::string bar_cell;
    colours colour;        // for the forms of several boards and the station's
    resize_watch resizes;  // how the rows learn that the terminal changed size
};

// The console with the colours asked for, and the resizes the platform tells of.
output_setup console_for(const command_line& line, const terminal_escapes& escapes);

// The form of a run of `boards`, or of a station when there are none: JSON when asked for; the
// single run's text for one board; rows where the terminal understands escapes, for several
// boards only where they fit below a line of output, since rows that do not could not be reached
// again to redraw them, and for a station always, counting the rest; else tagged lines.
std::unique_ptr<run_report> report_for(const command_line& line, const run_inputs& inputs,
                                       const std::vector<board_label>& boards,
                                       const output_setup& out, bool escapes_enabled);
