// Sockets that go bad: when several different boards fail in one socket in a row, the fault is
// likely the socket's (a worn contact, a loose cable) rather than the boards'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/board_outcome.h"

// The different boards that must fail in a row before a socket is taken as bad.
inline constexpr size_t BAD_SOCKET_BOARDS = 3;

// What a run says of its socket: a board programmed there; a failure that a bad socket gives
// (status -1, -101 or -200, or the board unplugged); or nothing (an interruption, a board never
// touched, a failure of another kind).
enum class socket_evidence { programmed, failure, none };

socket_evidence evidence_of(const board_outcome& outcome);

class failure_streaks {
public:
    // Takes the end of a board's run at `location`. When the socket's failures since its last
    // programmed board have just come from BAD_SOCKET_BOARDS different boards, returns their
    // number, once, until a board is programmed there again; else 0. A board that fails again
    // counts once.
    size_t ended(uint32_t location, const std::string& serial, const board_outcome& outcome);

    // Whether the socket went bad and no board was programmed there since.
    bool bad(uint32_t location) const;

private:
    struct streak {
        std::vector<std::string> boards;  // the different boards that failed since the last pass
        bool bad = false;
    };

    std::map<uint32_t, streak> sockets_;
};
