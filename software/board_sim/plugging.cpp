// The devices' presence windows as a list of arrivals and departures that grows as the run goes:
// a window that ends as its handle is closed, or a device that waits for another's departure,
// schedules what follows only once that has happened.
#include "plugging.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace board_sim {

// Keeps a track per device (its windows, the current one, whether it is present) and one
// time-ordered list of pending edges. begin() lists a window's arrival; advance() takes it and
// only then lists the departure, if the window has an end time. end_window() moves on to the next
// window or, after the last, starts the devices waiting for this one. leave() ends a window early
// but leaves its departure in the list, so advance() and departure() check edges with stands().
Plugging::Plugging(const std::vector<DeviceConfig>& devices) {
    for (const DeviceConfig& config : devices) {
        Track track;
        track.windows = config.present.value_or(std::vector<PresenceWindow>{});
        // No windows can mean two things: without `present` the device stays plugged in, while an
        // empty list means it never arrives.
        track.present = !config.present;
        track.awaited_file = config.after_file;
        tracks_.push_back(track);
        after_.push_back(config.after);
    }
    for (size_t device = 0; device < tracks_.size(); ++device) {
        if (!tracks_[device].windows.empty() && !after_[device] && !tracks_[device].awaited_file) {
            begin(device, Clock::duration{});
        }
    }
}

std::vector<Plugging::Change> Plugging::advance(Clock::duration elapsed) {
    for (size_t device = 0; device < tracks_.size(); ++device) {
        Track& track = tracks_[device];
        std::error_code absent;
        // A failed check counts as absent instead of throwing. Looking before the edges are taken
        // lets an arrival due at once be returned by this same call.
        if (track.awaited_file && std::filesystem::exists(*track.awaited_file, absent)) {
            track.awaited_file.reset();
            begin(device, elapsed);
        }
    }
    std::vector<Change> changes;
    while (!edges_.empty() && edges_.front().change.at <= elapsed) {
        // A copy, since the edge is erased here and schedule() may insert into the list below.
        const Edge edge = edges_.front();
        edges_.erase(edges_.begin());
        if (!stands(edge)) {
            continue;
        }
        Track& track = tracks_[edge.change.device];
        if (edge.change.arrived) {
            track.present = true;
            const PresenceWindow& window = track.windows[track.window];
            if (window.to) {
                // If this is already due, the loop takes it too: for a window from 100 to 200,
                // advance(500) returns both changes.
                schedule({{edge.change.device, false, track.base + *window.to}, track.window});
            }
        } else {
            end_window(edge.change.device, edge.change.at);
        }
        changes.push_back(edge.change);
    }
    return changes;
}

std::optional<Clock::duration> Plugging::next() const {
    if (edges_.empty()) {
        return std::nullopt;
    }
    // This may be an edge that no longer stands, so advance() can return nothing at that time.
    return edges_.front().change.at;
}

std::optional<Clock::duration> Plugging::departure(size_t device) const {
    for (const Edge& edge : edges_) {
        if (edge.change.device == device && !edge.change.arrived && stands(edge)) {
            return edge.change.at;
        }
    }
    return std::nullopt;
}

bool Plugging::leaves_when_closed(size_t device) const {
    const Track& track = tracks_[device];
    return track.present && track.window < track.windows.size() &&
           track.windows[track.window].until_closed;
}

void Plugging::leave(size_t device, Clock::duration elapsed) {
    // Closing a handle after the device has already left must not use up its next window.
    if (tracks_[device].present) {
        end_window(device, elapsed);
    }
}

void Plugging::schedule(const Edge& edge) {
    auto later =
        std::upper_bound(edges_.begin(), edges_.end(), edge, [](const Edge& a, const Edge& b) {
            return std::tie(a.change.at, a.change.arrived, a.change.device) <
                   std::tie(b.change.at, b.change.arrived, b.change.device);
        });
    edges_.insert(later, edge);
}

void Plugging::begin(size_t device, Clock::duration base) {
    Track& track = tracks_[device];
    track.base = base;
    if (track.window < track.windows.size()) {
        schedule({{device, true, base + track.windows[track.window].from}, track.window});
    }
}

void Plugging::end_window(size_t device, Clock::duration at) {
    Track& track = tracks_[device];
    // Read before `window` moves on. If a window that ends on closing is closed at 3000, a next
    // one from 500 arrives at 3500; after a timed window the old base stays.
    const bool afresh =
        track.window < track.windows.size() && track.windows[track.window].until_closed;
    track.present = false;
    if (track.window < track.windows.size()) {
        ++track.window;
    }
    if (track.window < track.windows.size()) {
        begin(device, afresh ? at : track.base);
        return;
    }
    for (size_t other = 0; other < after_.size(); ++other) {
        if (after_[other] == device) {
            begin(other, at);
        }
    }
}

bool Plugging::stands(const Edge& edge) const {
    const Track& track = tracks_[edge.change.device];
    // After leave() the window number has moved on, which rules out the old departure.
    return track.window == edge.window && track.present != edge.change.arrived;
}

}  // namespace board_sim
