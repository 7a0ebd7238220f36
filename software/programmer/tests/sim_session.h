// Plain helpers that set up the simulated board for tests and benchmarks of the board link.
#pragma once

#include <string>

#include "board_link/connection.h"

// Sets an environment variable where the simulated library reads it, also on Windows.
void set_environment(const char* name, const std::string& value);

// Lists, opens the first board, registers the callback and restarts the board into its
// bootloader without the real restart's waits. Returns an empty string, or what failed.
std::string open_simulated_bootloader(board_connection& conn);
