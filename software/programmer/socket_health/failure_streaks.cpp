// Counting each socket's failures in a row.
#include "socket_health/failure_streaks.h"

#include <algorithm>

// Judges each run as evidence for or against its socket and keeps, per location, the different
// boards that failed since the last success. Interrupted or unattempted runs are ruled out before
// the status is read, so even a status of 0 says nothing there.
socket_evidence evidence_of(const board_outcome& outcome) {
    if (outcome.interrupted || outcome.attempts == 0) {
        return socket_evidence::none;
    }
    if (outcome.status == 0) {
        return socket_evidence::programmed;
    }
    const bool socket_fault = outcome.disconnected || outcome.status == -1 ||
                              outcome.status == -101 || outcome.status == -200;
    return socket_fault ? socket_evidence::failure : socket_evidence::none;
}

size_t failure_streaks::ended(uint32_t location, const std::string& serial,
                              const board_outcome& outcome) {
    streak& s = sockets_[location];
    switch (evidence_of(outcome)) {
        case socket_evidence::programmed:
            s = {};
            return 0;
        // Says nothing of the socket, so the streak neither grows nor ends.
        case socket_evidence::none:
            return 0;
        case socket_evidence::failure:
            break;
    }
    // Boards A, B, A, C failing in turn give 0, 0, 0, 3; later failures give 0 until a success
    // clears `bad`.
    if (s.bad || std::find(s.boards.begin(), s.boards.end(), serial) != s.boards.end()) {
        return 0;
    }
    s.boards.push_back(serial);
    if (s.boards.size() < BAD_SOCKET_BOARDS) {
        return 0;
    }
    s.bad = true;
    return s.boards.size();
}

bool failure_streaks::bad(uint32_t location) const {
    const auto found = sockets_.find(location);
    return found != sockets_.end() && found->second.bad;
}
