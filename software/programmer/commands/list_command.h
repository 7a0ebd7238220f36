// The list of the bridges attached, as --list shows it, and the loading of the vendor library
// that every command touching a board needs first.
#pragma once

#include <vector>

#include "board_link/discovery.h"
#include "result/result.h"

// The bridges listed, none too; else -1 when there was no memory for the list, -100 when it could
// not be read.
result<std::vector<listed_device>> read_device_list();

// The vendor library loaded, else -100 with the reason it was not.
result<void> load_library();

// --list: every bridge attached, as text or JSON.
int list_boards(bool json);
