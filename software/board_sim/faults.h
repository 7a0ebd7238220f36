// The scenario's injected faults, each counting the calls it matches to fire on the nth one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"
#include "scenario.h"
#include "sync.h"

namespace board_sim {

class Faults {
public:
    Faults() = default;
    explicit Faults(const std::vector<FaultConfig>& configs);
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

    // Counts the call against every entry it matches; returns the first entry that fires on it.
    // `serial` names the device whose handle (or open) the call concerns, if any. A call that no
    // entry matches, as nearly every call is, takes no lock; the others count under the faults'
    // own, so that a call counts against all the entries it matches in one step and each entry
    // fires on exactly its nth call, whichever boards' calls it counts.
    const FaultConfig* check(Call call, std::optional<uint8_t> pipe, const std::string* serial);

private:
    struct Entry {
        FaultConfig config;
        uint32_t matched = 0;  // guarded by mutex_
    };
    std::vector<Entry> entries_;  // fixed once made, so that matching needs no lock
    Mutex mutex_;
};

}  // namespace board_sim
