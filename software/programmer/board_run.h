// One board's whole programming run, from opening the bridge to the restart into the working
// image.
#pragma once

#include <cstdint>

#include "image.h"
#include "report/run_report.h"

// Programs the board with USB serial number `serial` from `source` (`total_words` words, as
// announced), telling `report` what happens. Returns 0 or the exit status of the failure; the
// connection is closed either way. Several boards may run at once, one thread each.
int run_board(const char* serial, image_source& source, uint32_t total_words, run_report& report);
