// GPIO line state.
#include "gpio.h"

namespace board_sim {

namespace {

// Keeps direction, latched level and pull for each of two lines, and works out a line's level from
// them on demand. The setters change only the lines in their mask and check nothing, so masks and
// pulls are to be validated beforehand.
bool masked(uint32_t mask, size_t line) {
    return (mask >> line & 1U) != 0;
}

uint32_t pull_code(uint32_t pull, size_t line) {
    return pull >> (2 * line) & 3U;
}

}  // namespace

bool Gpio::valid_pull(uint32_t mask, uint32_t pull) {
    if (!valid_mask(mask) || (pull >> 4) != 0) {
        return false;
    }
    for (size_t line = 0; line < 2; ++line) {
        uint32_t code = pull_code(pull, line);
        if (masked(mask, line) && code != 0 && code != kPullUp) {
            return false;
        }
    }
    return true;
}

void Gpio::set_direction(uint32_t mask, uint32_t direction) {
    for (size_t line = 0; line < 2; ++line) {
        if (masked(mask, line)) {
            output_[line] = masked(direction, line);
        }
    }
}

void Gpio::latch(uint32_t mask, uint32_t levels) {
    for (size_t line = 0; line < 2; ++line) {
        if (masked(mask, line)) {
            // Stored even for an input, so the level shows once the line becomes an output.
            latched_[line] = masked(levels, line);
        }
    }
}

void Gpio::set_pull(uint32_t mask, uint32_t pull) {
    for (size_t line = 0; line < 2; ++line) {
        if (masked(mask, line)) {
            pulled_up_[line] = pull_code(pull, line) == kPullUp;
        }
    }
}

bool Gpio::high(size_t line) const {
    return output_[line] ? latched_[line] : pulled_up_[line];
}

}  // namespace board_sim
