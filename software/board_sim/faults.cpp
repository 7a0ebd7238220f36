// Matching calls against the injected faults.
#include "faults.h"

#include <algorithm>

namespace board_sim {

namespace {

// Decides which injected fault, if any, a call triggers. A fault without a pipe or serial matches
// any, while one with a serial never matches a call that names no device. check() first looks for
// a match without the lock, then advances the counters under it.
bool matches(const FaultConfig& fault, Call call, std::optional<uint8_t> pipe,
             const std::string* serial) {
    return fault.call == call && (!fault.pipe || fault.pipe == pipe) &&
           (!fault.serial || (serial != nullptr && *fault.serial == *serial));
}

}  // namespace

Faults::Faults(const std::vector<FaultConfig>& configs) {
    for (const FaultConfig& config : configs) {
        entries_.push_back({config});
    }
}

const FaultConfig* Faults::check(Call call, std::optional<uint8_t> pipe,
                                 const std::string* serial) {
    if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return matches(entry.config, call, pipe, serial);
        })) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    const FaultConfig* fired = nullptr;
    // The loop goes on after a fault fires, since later entries must count this call too.
    for (Entry& entry : entries_) {
        if (!matches(entry.config, call, pipe, serial)) {
            continue;
        }
        // Saturates so that a repeating fault keeps firing however long the run.
        if (entry.matched < entry.config.nth) {
            ++entry.matched;
        } else if (!entry.config.repeat) {
            // With nth 3, the third match fires; a fourth stops here unless the fault repeats.
            continue;
        }
        bool fires = entry.matched == entry.config.nth;
        if (fires && fired == nullptr) {
            fired = &entry.config;
        }
    }
    return fired;
}

}  // namespace board_sim
