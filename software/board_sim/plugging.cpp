// The devices' presence windows as one ordered list of arrivals and departures.
#include "plugging.h"

#include <algorithm>
#include <tuple>

namespace board_sim {

Plugging::Plugging(const std::vector<DeviceConfig>& devices) {
    for (size_t device = 0; device < devices.size(); ++device) {
        const auto& windows = devices[device].present;
        present_.push_back(!windows);
        if (!windows) {
            continue;
        }
        for (const PresenceWindow& window : *windows) {
            edges_.push_back({device, true, window.from});
            if (window.to) {
                edges_.push_back({device, false, *window.to});
            }
        }
    }
    std::sort(edges_.begin(), edges_.end(), [](const Change& a, const Change& b) {
        return std::tie(a.at, a.arrived, a.device) < std::tie(b.at, b.arrived, b.device);
    });
}

std::vector<Plugging::Change> Plugging::advance(Clock::duration elapsed) {
    std::vector<Change> changes;
    for (; taken_ < edges_.size() && edges_[taken_].at <= elapsed; ++taken_) {
        const Change& change = edges_[taken_];
        if (!change.arrived && !present_[change.device]) {
            continue;
        }
        present_[change.device] = change.arrived;
        changes.push_back(change);
    }
    return changes;
}

std::optional<Clock::duration> Plugging::next() const {
    if (taken_ == edges_.size()) {
        return std::nullopt;
    }
    return edges_[taken_].at;
}

std::optional<Clock::duration> Plugging::departure(size_t device) const {
    for (size_t edge = taken_; edge < edges_.size(); ++edge) {
        const Change& change = edges_[edge];
        if (change.device == device && !change.arrived) {
            return change.at;
        }
    }
    return std::nullopt;
}

}  // namespace board_sim
