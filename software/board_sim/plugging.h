// When the scenario's devices are plugged in and pulled out, as times since the first listing of
// the process.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "clock.h"
#include "scenario.h"

namespace board_sim {

class Plugging {
public:
    struct Change {
        size_t device = 0;
        bool arrived = false;  // else it left
        Clock::duration at{};
    };

    Plugging() = default;
    // Devices without windows are plugged in throughout, the others only from their first window.
    explicit Plugging(const std::vector<DeviceConfig>& devices);

    bool present(size_t device) const { return present_[device]; }

    // Takes every edge up to `elapsed`: in time order, at one moment departures before arrivals,
    // each in scenario order. The end of a window that a device left early changes nothing.
    std::vector<Change> advance(Clock::duration elapsed);

    // When the next edge comes, if one does.
    std::optional<Clock::duration> next() const;

    // When the device, plugged in, leaves by its windows, if it does.
    std::optional<Clock::duration> departure(size_t device) const;

    // The device leaves now, before its window ends; it comes back at its next window.
    void leave(size_t device) { present_[device] = false; }

private:
    std::vector<Change> edges_;  // in the order advance() takes them
    size_t taken_ = 0;
    std::vector<bool> present_;
};

}  // namespace board_sim
