// The bridge's two GPIO lines as the board sees them: driven when outputs, else pulled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace board_sim {

class Gpio {
public:
    static bool valid_mask(uint32_t mask) { return (mask & ~kLineMask) == 0; }

    // Each masked line needs pull code 0 (down) or 2 (up) at bits 2n..2n+1.
    static bool valid_pull(uint32_t mask, uint32_t pull);

    // Direction bit 1 makes the line an output.
    void set_direction(uint32_t mask, uint32_t direction);
    void latch(uint32_t mask, uint32_t levels);
    void set_pull(uint32_t mask, uint32_t pull);

    bool high(size_t line) const;

private:
    static constexpr uint32_t kLineMask = 0x3;
    static constexpr uint32_t kPullUp = 2;

    std::array<bool, 2> output_{};
    std::array<bool, 2> latched_{};
    // The board pulls GPIO1 (its reset line) high so that it runs when nothing drives it.
    std::array<bool, 2> pulled_up_{false, true};
};

}  // namespace board_sim
