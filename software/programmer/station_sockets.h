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

#include "board_choice.h"
#include "board_link/discovery.h"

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
    // its serial number, and arrives once that one is gone. A board the station is programming
    // may be listed as open and without its strings: it is still there. Entries that another
    // program holds open are left alone.
    changes read(const std::vector<listed_device>& devices);

    // The station started programming the board at `location`.
    void started(uint32_t location);

    // The station does not take the board that arrived at `location`, as it is ending: its
    // departure is not told either.
    void passed_over(uint32_t location);

    // The run at `location` ended. Returns the board, if it left its socket meanwhile: its
    // departure is told after its result.
    std::vector<board_target> ended(uint32_t location);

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
        bool gone = false;  // left while it was being programmed
    };

    enum class seen { nothing, board, own, untouched };

    bool watches(uint32_t location) const;
    seen what_is_at(const listed_device& device) const;
    void arrive(uint32_t location, const board_target& board, const std::set<std::string>& shared,
                changes& out);

    std::set<uint32_t> watched_;
    std::map<uint32_t, socket> sockets_;
    std::set<std::string> told_shared_;  // serial numbers whose twins were named already
};
