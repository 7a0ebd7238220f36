// The optional file that receives every image byte a board took, in order; several boards may
// share one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace board_sim {

class Flash {
public:
    Flash() = default;
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;
    ~Flash();

    // Ends the current file and starts the named one empty; returns a reason when it cannot.
    std::optional<std::string> open(const std::optional<std::string>& path);

    void append(std::span<const uint8_t> bytes);

    // Lets a host that checks the file while programming see every chunk so far.
    void flush();

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace board_sim
