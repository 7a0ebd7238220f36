// The optional file that receives every image byte the board took, in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace board_sim {

class Flash {
public:
    Flash() = default;
    Flash(const Flash&) = delete;
    Flash& operator=(const Flash&) = delete;

    // Ends the current file and starts the named one empty; returns a reason when it cannot.
    std::optional<std::string> open(const std::optional<std::string>& path);

    void append(std::span<const uint8_t> bytes);

    // Lets a host that checks the file while programming see every chunk so far.
    void flush();

private:
    std::FILE* file_ = nullptr;
};

}  // namespace board_sim
