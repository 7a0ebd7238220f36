// A run of the boards chosen when it starts: one board alone as a single run, several at once
// with their output forms and the summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board_link/stop.h"
#include "image/image_file.h"
#include "report/board_label.h"
#include "report/colour.h"
#include "report/plain_text.h"
#include "report/terminal_rows.h"
#include "report/writer.h"
#include "runs/board_run.h"
#include "runs/board_runs.h"

enum class output_form {
    plain,     // a single run's own text
    tagged,    // whole lines tagged with the board, progress in tenths
    terminal,  // one row per board, redrawn in place
    json,      // JSON Lines events
};

// Where the forms write and what they know of the terminal.
struct output_setup {
    report_writer write;
    terminal_view terminal;
    std::function<int()> rows;  // the terminal's height, 0 when unknown
    std::string bar_cell;
    colours colour;        // for the forms of several boards and the station's
    resize_watch resizes;  // how the rows learn that the terminal changed size
};

// The console as it is, without colours.
output_setup console_output();

// The streams of the console that take colours: `choice` when given, else NO_COLOR's word, for
// each stream as it is and as `escapes` left it.
colours console_colours(std::optional<colour_choice> choice, const terminal_escapes& escapes);

// Where the rows of a block are drawn with `out`.
rows_output rows_output_of(const output_setup& out);

// The form for these boards on standard output as it is: the single run's for one board, rows
// only where the terminal understands escapes and has the room for them.
output_form output_form_for(bool json, size_t boards, const output_setup& out,
                            bool escapes_enabled);

struct run_setup {
    std::vector<board_label> boards;  // in list order
    uint32_t total_words = 0;
    std::function<image_source()> image;  // a source of the image for each board
    std::string sha256;                   // of the image, for the JSON start event
    output_form form = output_form::tagged;
    run_options options;  // its time limit too
    stop_token interruptions;
    // Keeps each board's outcome, with the board's place in the list from 0, before it is shown.
    board_recorder record;
};

// Runs one board: run_board, or a test's stand-in.
using board_program = std::function<board_outcome(const board_label& board, image_source& source,
                                                  uint32_t total_words, const run_options& options,
                                                  board_events& events, const board_stop& stop)>;

// Runs every board to its end, each on a thread of its own, then writes the summary when there
// are several boards and no JSON. Returns each board's outcome, in the boards' order.
std::vector<board_outcome> run_boards(const run_setup& run, const board_program& program,
                                      const output_setup& out);
