// When the scenario's devices are plugged in and pulled out: at times since the first listing of
// the process, or following what happens in the run (a handle closed, a fault, another device
// leaving, a file appearing).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

    bool present(size_t device) const { return tracks_[device].present; }

    // Takes every edge due by `elapsed`: in time order, at one moment departures before arrivals,
    // each in scenario order; with them the arrivals that the files found now begin. What a
    // departure starts (the device's next window, the devices after it) is taken as it comes due.
    std::vector<Change> advance(Clock::duration elapsed);

    // When the next edge comes, if one is scheduled.
    std::optional<Clock::duration> next() const;

    // When the device, plugged in, leaves by the clock, if it does.
    std::optional<Clock::duration> departure(size_t device) const;

    // Whether the device's window ends as the handle opened on it is closed.
    bool leaves_when_closed(size_t device) const;

    // The device leaves at `elapsed` (its handle was closed, or a fault pulled it out): its
    // window ends there, and what follows from it is scheduled.
    void leave(size_t device, Clock::duration elapsed);

private:
    struct Edge {
        Change change;
        size_t window = 0;  // the device's window it begins or ends
    };
    // A device with windows: where it is in them.
    struct Track {
        std::vector<PresenceWindow> windows;  // none: plugged in throughout
        size_t window = 0;  // the current window, or the next while it is not plugged in
        bool present = false;
        Clock::duration base{};  // what the current window's times count from
        std::optional<std::string> awaited_file;
    };

    void schedule(const Edge& edge);
    // The device's current window begins counting from `base`.
    void begin(size_t device, Clock::duration base);
    void end_window(size_t device, Clock::duration at);
    bool stands(const Edge& edge) const;

    std::vector<Track> tracks_;
    std::vector<std::optional<size_t>>
        after_;                // per device, the device whose departure it waits for
    std::vector<Edge> edges_;  // pending, in the order advance() takes them
};

}  // namespace board_sim
