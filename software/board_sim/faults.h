// The scenario's injected faults, each counting the calls it matches to fire on the nth one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"
#include "scenario.h"

namespace board_sim {

class Faults {
public:
    Faults() = default;
    explicit Faults(const std::vector<FaultConfig>& configs);

    // Counts the call against every entry it matches; returns the first entry that fires on it.
    // `serial` names the device whose handle (or open) the call concerns, if any.
    const FaultConfig* check(Call call, std::optional<uint8_t> pipe, const std::string* serial);

private:
    struct Entry {
        FaultConfig config;
        uint32_t matched = 0;
    };
    std::vector<Entry> entries_;
};

}  // namespace board_sim
