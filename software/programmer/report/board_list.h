// The attached bridges as the user reads them: a table of text, or one JSON document.
#pragma once

#include <string>
#include <vector>

#include "board_link/discovery.h"

// A header line, then one line per entry in list order: the index that chooses it, the serial
// number, its location id, free or in use, the USB speed and the description, each column as wide
// as its widest cell. No entry at all gives a line that says so.
std::string board_list_text(const std::vector<listed_device>& devices);

// {"devices": [...]} on one line, ending in a line feed.
std::string board_list_json(const std::vector<listed_device>& devices);
