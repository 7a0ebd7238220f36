// The station's sockets as the list readings show them.
#include "sockets/station_sockets.h"

#include <algorithm>

// Compares each reading of the device list with the sockets remembered from earlier ones, and
// reports the boards that arrived or left. read works out what each location shows, then which
// serial numbers are shared, and only then updates the sockets, as an arrival depends on both.
// Between readings, started and ended mark a socket as running, which keeps its board in place
// while the device is open. An empty `watched` list means every location.
station_sockets::station_sockets(std::vector<uint32_t> watched)
    : watched_(watched.begin(), watched.end()) {}

bool station_sockets::watches(uint32_t location) const {
    return watched_.empty() || watched_.count(location) != 0;
}

station_sockets::seen station_sockets::what_is_at(const listed_device& device) const {
    const auto found = sockets_.find(device.node.LocId);
    // An open device counts as our own only while its socket is marked running; otherwise another
    // program has it.
    const bool ours = found != sockets_.end() && found->second.running;
    if (is_open_elsewhere(device.node)) {
        return ours ? seen::own : seen::untouched;
    }
    return device.board_index >= 0 ? seen::board : seen::other;
}

// Tells whether the remembered board is still taken to be there. A running board outlasts any
// number of empty readings; an idle one leaves when this reading, counted by the + 1, reaches the
// limit. Another device in its place ends the stay at once.
bool station_sockets::stays(const socket& s, seen what) {
    if (what == seen::own || what == seen::untouched) {
        return true;
    }
    return what == seen::nothing && (s.running || s.empty_readings + 1 < EMPTY_READINGS_TO_LEAVE);
}

station_sockets::changes station_sockets::read(const std::vector<listed_device>& devices) {
    changes out;
    // What each watched socket shows; the first entry of a location counts.
    std::map<uint32_t, std::pair<seen, board_target>> shown;
    for (size_t i = 0; i < devices.size(); ++i) {
        const uint32_t location = devices[i].node.LocId;
        if (watches(location) && shown.count(location) == 0) {
            shown[location] = {what_is_at(devices[i]),
                               board_target{serial_of(devices[i].node), location}};
        }
    }
    // A serial number that two boards report opens either: the ones being programmed count, and
    // so do those that a reading missed but that have not left.
    std::map<std::string, int> reported;
    for (const auto& [location, entry] : shown) {
        if (entry.first == seen::board && !entry.second.serial.empty()) {
            ++reported[entry.second.serial];
        }
    }
    for (const auto& [location, s] : sockets_) {
        const auto entry = shown.find(location);
        const seen what = entry == shown.end() ? seen::nothing : entry->second.first;
        // A socket that shows a free board was counted in the loop above; counting it again would
        // make its serial number look shared.
        if (what == seen::board || !s.present || s.board.serial.empty()) {
            continue;
        }
        if (s.running || (what == seen::nothing && stays(s, what))) {
            ++reported[s.board.serial];
        }
    }
    std::set<std::string> shared;
    for (const auto& [serial, count] : reported) {
        if (count > 1) {
            shared.insert(serial);
        }
    }
    // Forgets numbers that are no longer shared, so that a later clash is told anew.
    std::erase_if(told_shared_, [&](const std::string& s) { return shared.count(s) == 0; });

    // The union of both maps is needed: a board that vanished is only in `sockets_`, a new one
    // only in `shown`.
    std::set<uint32_t> locations;
    for (const auto& [location, s] : sockets_) {
        locations.insert(location);
    }
    for (const auto& [location, entry] : shown) {
        locations.insert(location);
    }
    for (const uint32_t location : locations) {
        // Creates an entry for a new location. If no board is taken in there, `present` stays
        // false and the erase at the end removes it.
        socket& s = sockets_[location];
        const auto entry = shown.find(location);
        const seen what = entry == shown.end() ? seen::nothing : entry->second.first;
        if (what == seen::own || what == seen::untouched) {
            continue;
        }
        if (what == seen::board && s.present && s.board.serial == entry->second.second.serial) {
            s.empty_readings = 0;
            // The other board with this serial number is gone, so the one held back is announced
            // now, as a late arrival.
            if (s.held_back && shared.count(s.board.serial) == 0) {
                s.held_back = false;
                s.announced = true;
                out.arrived.push_back(s.board);
            }
            continue;
        }
        if (s.present && stays(s, what)) {
            s.empty_readings += what == seen::nothing ? 1 : 0;
            continue;
        }
        // The board has left, or another bridge is in its socket.
        if (s.present && s.running) {
            // The run has still to end, so the entry stays; ended then hands the board back as
            // gone and frees the socket for the next reading.
            s.replaced = true;
            continue;
        }
        // Boards that were never announced, or were passed over since, leave without a word.
        if (s.present && s.announced) {
            out.left.push_back(s.board);
        }
        s = socket{};
        if (what == seen::board) {
            arrive(location, entry->second.second, shared, out);
        }
    }
    std::erase_if(sockets_, [](const auto& entry) { return !entry.second.present; });
    return out;
}

// Expects an entry that read has just reset. A board without a serial number is still marked
// present, so that later readings recognise it and do not repeat the message.
void station_sockets::arrive(uint32_t location, const board_target& board,
                             const std::set<std::string>& shared, changes& out) {
    socket& s = sockets_[location];
    s.board = board;
    s.present = true;
    if (board.serial.empty()) {
        out.messages.push_back(no_serial_message(location));
        return;
    }
    if (shared.count(board.serial) != 0) {
        s.held_back = true;
        // insert succeeds only for a number not yet told, so two boards that share one give a
        // single message.
        if (told_shared_.insert(board.serial).second) {
            out.messages.push_back(duplicate_serial_message(board.serial));
            out.refused = true;
        }
        return;
    }
    s.announced = true;
    out.arrived.push_back(board);
}

void station_sockets::started(uint32_t location) {
    sockets_[location].running = true;
}

void station_sockets::passed_over(uint32_t location) {
    sockets_[location].announced = false;
}

std::vector<board_target> station_sockets::ended(uint32_t location, bool disconnected) {
    const auto found = sockets_.find(location);
    if (found == sockets_.end()) {
        return {};
    }
    found->second.running = false;
    // A run that ended with its board still in place keeps the entry, so the next reading does not
    // report the board as new.
    if (!found->second.replaced && !disconnected) {
        return {};
    }
    // Copied before the erase, which destroys the entry that holds it.
    const board_target gone = found->second.board;
    sockets_.erase(found);
    return {gone};
}

size_t station_sockets::running() const {
    return static_cast<size_t>(std::count_if(
        sockets_.begin(), sockets_.end(), [](const auto& entry) { return entry.second.running; }));
}

std::vector<station_sockets::refusal> station_sockets::refused() const {
    std::vector<refusal> boards;
    for (const auto& [location, s] : sockets_) {
        // Passes over boards that are neither held back nor without a serial number.
        if (!s.present || (!s.held_back && !s.board.serial.empty())) {
            continue;
        }
        refusal r{s.board, std::nullopt};
        for (const auto& [other, twin] : sockets_) {
            // Only a board held back gets a twin: the first other socket, in location order, with
            // the same serial number.
            if (s.held_back && other != location && twin.present &&
                twin.board.serial == s.board.serial) {
                r.twin = twin.board;
                break;
            }
        }
        boards.push_back(r);
    }
    return boards;
}
