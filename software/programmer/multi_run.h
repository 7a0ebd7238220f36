// Several boards programmed at once, each on a thread and a connection of its own, from one
// image held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image.h"
#include "report/run_report.h"
#include "report/terminal_rows.h"
#include "report/writer.h"

enum class output_form {
    prefixed,  // whole lines tagged with the serial number, progress in tenths
    terminal,  // one row per board, redrawn in place
    json,      // JSON Lines events
};

// How one board is run; the program's is run_board.
using board_runner = std::function<int(const char* serial, image_source& source,
                                       uint32_t total_words, run_report& report)>;

struct several_boards {
    std::vector<std::string> serials;             // in list order
    const std::vector<uint8_t>* image = nullptr;  // completed to whole words
    uint32_t total_words = 0;
    output_form form = output_form::prefixed;
    std::function<int()> columns = console_columns;  // for the terminal form
};

// The form for standard output as it is: the terminal form only where the terminal redraws,
// having switched a console to escapes if need be (`mode` tells what to put back).
output_form output_form_for(bool json, console_mode& mode);

// Runs every board to its end, then writes the summary (but in JSON). Returns 0 when every board
// was programmed, else the status of the first board in list order that failed.
int run_several_boards(const several_boards& run, const board_runner& run_one,
                       const report_writer& write);
