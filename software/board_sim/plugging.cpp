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
            edges_.push_back({window.from, {device, true}});
            if (window.to) {
                edges_.push_back({*window.to, {device, false}});
            }
        }
    }
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
        return std::tie(a.at, a.change.arrived, a.change.device) <
               std::tie(b.at, b.change.arrived, b.change.device);
    });
}

std::vector<Plugging::Change> Plugging::advance(Clock::duration elapsed) {
    std::vector<Change> changes;
    for (; taken_ < edges_.size() && edges_[taken_].at <= elapsed; ++taken_) {
        const Change& change = edges_[taken_].change;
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

}  // namespace board_sim
