// The optional file that receives every image byte a board took, in order; several boards may
// share one.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sync.h"

namespace board_sim {

class Flash {
public:
    Flash() = default;
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    // Starts the named file empty, ending the current one; returns a reason when it cannot.
    std::optional<std::string> open(const std::optional<std::string>& path);

    // Writes the bytes through to the file at once, so that a host that checks the file while
    // programming sees every chunk so far. The file is opened for each write and closed after
    // it, so that a station that sees thousands of boards holds no descriptor for each. Without
    // a file it takes no lock, since every board shares the one Flash then.
    void append(std::span<const uint8_t> bytes);

private:
    Mutex mutex_;
    std::optional<std::string> path_;
    std::atomic<bool> writing_{false};  // whether path_ is set, for a look without the lock
};

}  // namespace board_sim
