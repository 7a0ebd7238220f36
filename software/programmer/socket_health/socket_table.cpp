// The end-of-station table, with the figures the shift report gives a socket.
#include "socket_health/socket_table.h"

#include <algorithm>
#include <charconv>

#include "shift_report/group_figures.h"
#include "shift_report/text_table.h"

namespace {

// Without the locale's decimal comma that printf could take.
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, end.ptr);
}

}  // namespace

// Files the run under its location, creating the socket's entry on its first run. Only a board's
// first run in the socket can earn a first pass, so one that fails and then succeeds on a second
// run never does.
void socket_tally::add(const board_label& board, const board_outcome& outcome) {
    socket& s = sockets_[board.location];
    s.slot = board.slot;
    // The zero bytes on both sides make the search match whole serial numbers: "12" is not found
    // within "123".
    const bool first_run = s.boards.find('\0' + board.serial + '\0') == std::string::npos;
    if (first_run) {
        s.boards += board.serial + '\0';
        ++s.board_count;
    }
    if (!programmed(outcome)) {
        ++s.failed;
        return;
    }
    ++s.programmed;
    s.seconds.push_back(outcome.seconds);
    if (first_run && outcome.attempts == 1) {
        ++s.first_passes;
    }
}

std::string socket_tally::table() const {
    if (sockets_.empty()) {
        return {};
    }
    std::vector<table_row> rows = {{"Socket", "Programmed", "Failed", "First pass", "Median s"}};
    for (const auto& [location, s] : sockets_) {
        // The method is const and the runs are kept in the order they ended, so a copy is sorted.
        std::vector<double> seconds = s.seconds;
        std::sort(seconds.begin(), seconds.end());
        // The divisor is at least 1, as add counts a board whenever it creates an entry. With 3
        // first passes of 4 boards the cell reads 75.0%.
        const double share =
            static_cast<double>(s.first_passes) / static_cast<double>(s.board_count);
        rows.push_back({s.slot ? *s.slot : std::to_string(location), std::to_string(s.programmed),
                        std::to_string(s.failed), fixed(share * 100, 1) + "%",
                        seconds.empty() ? "-" : fixed(median_of(seconds), 2)});
    }
    return aligned_table(rows);
}
