// The list of the bridges attached, as --list shows it, and the loading of the vendor library
// that every command touching a board needs first.
#pragma once

#include <vector>

#include "board_link/discovery.h"

// Returns 0 with `devices` read, else the exit status after its message.
int read_device_list(std::vector<listed_device>& devices);

// Returns 0 with the vendor library loaded, else the exit status after its message.
int load_library();

// --list: every bridge attached, as text or JSON.
int list_boards(bool json);
