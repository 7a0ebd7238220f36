// What each socket did during a station's run, told as a table when the station ends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/board_label.h"
#include "report/board_outcome.h"

class socket_tally {
public:
    // Takes each board's run as it ends, in the order of their ends.
    void add(const board_label& board, const board_outcome& outcome);

    // One line per socket that ran a board, in location order, under a header row, the columns
    // aligned: the socket's name (else its location id), its runs programmed and failed (every
    // other run: the counts line's figures, socket by socket), its first-pass yield (the share of
    // its boards whose first run there was programmed at its first attempt) with one decimal, and
    // the median seconds of its programmed runs with two ("-" without one). Empty without a run.
    std::string table() const;

private:
    struct socket {
        std::optional<std::string> slot;
        uint64_t programmed = 0;
        uint64_t failed = 0;
        // Their serial numbers, each after a zero byte, which none holds: one block that grows
        // with them, where a set would leave a block a board scattered through the heap.
        std::string boards = std::string(1, '\0');
        uint64_t board_count = 0;
        uint64_t first_passes = 0;
        std::vector<double> seconds;  // of the programmed runs
    };

    std::map<uint32_t, socket> sockets_;
};
