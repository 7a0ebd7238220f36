// A unit ID given to one board's run: which it is, how people see it, and what goes where in the
// image sent to that board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct unit_id {
    uint64_t index = 0;          // its place in the file's order of IDs
    std::string text;            // its text form: in the journal, the output and the record
    uint64_t offset = 0;         // of its first byte in the image
    std::vector<uint8_t> bytes;  // written there in place of the image's own
    std::string serial;          // of the board it was reserved for
    bool reused = false;         // that board's own programmed ID, given again
};
