// What a station knows of its sockets, from one reading of the device list to the next: which
// board arrived, which left, and which cannot be programmed. A socket is a location id; it is
// assumed to keep its location across replugs, as the library reports it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board_link/discovery.h"
#include "sockets/board_choice.h"

// The readings in a row that must show a socket empty before its board has left: a list may miss
// a board for a reading, and a re-seat takes longer than that anyway.
inline constexpr int EMPTY_READINGS_TO_LEAVE = 3;

class station_sockets {
public:
    // Watches the sockets at these locations, or every socket when there is none.
    explicit station_sockets(std::vector<uint32_t> watched = {});

    struct changes {
        std::vector<board_target> left;     // in location order
        std::vector<board_target> arrived;  // boards to program, in location order
        std::vector<std::string> messages;  // "ERROR: ..." and "WARNING: ..." lines, each once
        bool refused = false;               // boards were held back for sharing a serial number
    };

    // Takes a fresh reading of the list. A board arrives when it appears in a socket that was
    // empty or held another board; it is held back, with a message, while another board reports
    // its serial number, and arrives once that one is gone. It leaves when its socket shows
    // another bridge, or was empty in EMPTY_READINGS_TO_LEAVE readings in a row; a board back
    // sooner is the same board. A board the station is programming may be listed as open and
    // without its strings: it is still there. Entries that another program holds open are left
    // alone.
    changes read(const std::vector<listed_device>& devices);

    // The station started programming the board at `location`.
    void started(uint32_t location);

    // The station does not take the board that arrived at `location`, as it is ending: its
    // departure is not told either.
    void passed_over(uint32_t location);

    // The run at `location` ended, `disconnected` when a bridge call said the board was
    // unplugged. Returns the board if it left: disconnected, or another bridge showed in its
    // socket meanwhile; its departure is told after its result. The readings that showed its
    // socket empty during the run count towards its departure only if the next one does too.
    std::vector<board_target> ended(uint32_t location, bool disconnected);

    // Boards the station is programming.
    size_t running() const;

    // A board held back, and another board that reports its serial number; none for a board that
    // reports no serial number.
    struct refusal {
        board_target board;
        std::optional<board_target> twin;
    };

    // The boards in their sockets that the station does not program, in location order.
    std::vector<refusal> refused() const;

private:
    struct socket {
        board_target board;
        bool present = false;
        bool announced = false;  // its arrival was told: so is its departure
        bool held_back = false;  // another board reports its serial number
        bool running = false;
        bool replaced = false;   // another bridge showed in its socket while it was programmed
        int empty_readings = 0;  // in a row, that did not show the socket
    };

    // What a reading shows at a socket: nothing, a board, a bridge that is no board, the
    // station's own board held open, or what another program holds open.
    enum class seen { nothing, board, other, own, untouched };

    // Whether the board at `s` is still there once a reading that shows `what` was taken.
    static bool stays(const socket& s, seen what);

    bool watches(uint32_t location) const;
    seen what_is_at(const listed_device& device) const;
    void arrive(uint32_t location, const board_target& board, const std::set<std::string>& shared,
                changes& out);

    std::set<uint32_t> watched_;
    std::map<uint32_t, socket> sockets_;
    std::set<std::string> told_shared_;  // serial numbers whose twins were named already
};
