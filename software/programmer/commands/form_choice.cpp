// The choice of a run's form.
#include "commands/form_choice.h"

#include <cstdlib>
#include <optional>

#include "platform/signals.h"
#include "report/json_events.h"
#include "report/run_forms.h"
#include "report/station_report.h"
#include "report/terminal_rows.h"

namespace {

// Gathers what is known of the console into one setup, then builds the report object that matches
// the options, the number of boards and the terminal. The rows forms get their part of that setup
// through this conversion.
rows_output rows_output_of(const output_setup& out) {
    return {out.write, {out.terminal.columns, out.rows, out.resizes}, out.bar_cell, out.colour};
}

}  // namespace

output_setup console_for(const command_line& line, const terminal_escapes& escapes) {
    const char* no_color = std::getenv("NO_COLOR");
    // A NO_COLOR that is set but empty counts as not set.
    const bool off = no_color != nullptr && no_color[0] != '\0';
    const auto wanted = [&](out_stream stream) {
        return colours_wanted(line.colour.value_or(colour_choice::automatic),
                              line.colour.has_value(), off, console_is_terminal(stream),
                              escapes.enabled_on(stream));
    };
    return {console_writer(),
            console_view(),
            console_rows,
            console_bar_cell(),
            {wanted(out_stream::output), wanted(out_stream::error)},
            on_terminal_resize};
}

std::unique_ptr<run_report> report_for(const command_line& line, const run_inputs& inputs,
                                       const std::vector<board_label>& boards,
                                       const output_setup& out, bool escapes_enabled) {
    const bool station = line.watch;
    // JSON is chosen before the terminal is looked at, so escapes and height do not matter to it.
    if (line.json) {
        return std::make_unique<json_report>(out.write, inputs.memory.sha256,
                                             station || boards.size() > 1);
    }
    if (!station && boards.size() == 1) {
        return std::make_unique<single_text>(out.write, out.terminal, out.bar_cell);
    }
    const int rows = out.rows();
    // Strictly fewer boards than rows: a terminal of 24 rows takes 23 boards, and 24 boards get
    // lines instead. An unknown height, 0 or less, counts as fitting, and a station is not limited
    // here.
    const bool fit = station || rows <= 0 || boards.size() < static_cast<size_t>(rows);
    const bool terminal = out.terminal.is_terminal(out_stream::output) && escapes_enabled && fit;
    if (station) {
        return terminal ? std::unique_ptr<run_report>(std::make_unique<station_rows>(
                              inputs.img.total_words, rows_output_of(out)))
                        : std::make_unique<station_lines>(out.write, out.colour);
    }
    // One form serves both cases for several boards; without a rows_output it has no rows to draw.
    return std::make_unique<several_boards>(
        boards, inputs.img.total_words, out.write, out.colour,
        terminal ? std::optional(rows_output_of(out)) : std::nullopt);
}
