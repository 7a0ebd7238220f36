// The GPIO calls, through which the host restarts the board and selects what it boots.
#include <string>

#include "exports.h"
#include "sim.h"

using board_sim::Admission;
using board_sim::Call;
using board_sim::call_name;
using board_sim::Clock;
using board_sim::Gpio;
using board_sim::Sim;

namespace {

// The board sees the new levels right after each call, in the order the host makes them.
template <typename Apply>
FT_STATUS gpio_call(Call call, FT_HANDLE handle, bool valid, const std::string& arguments,
                    Apply apply) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    Admission admission = s.admit(call, s.is_open(handle), valid);
    s.trace.call(call_name(call), arguments, admission.status);
    if (admission.status == FT_OK) {
        apply(s.board->gpio());
        s.board->gpio_changed(Clock::now());
        s.notifier.wake();
    }
    return admission.status;
}

std::string arguments(const char* mask_name, uint32_t mask, const char* value_name,
                      uint32_t value) {
    return std::string(mask_name) + "=" + std::to_string(mask) + " " + value_name + "=" +
           std::to_string(value);
}

}  // namespace

FT_STATUS FT_EnableGPIO(FT_HANDLE handle, uint32_t mask, uint32_t direction) {
    return gpio_call(Call::EnableGPIO, handle, Gpio::valid_mask(mask),
                     arguments("mask", mask, "direction", direction),
                     [&](Gpio& gpio) { gpio.set_direction(mask, direction); });
}

FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint32_t mask, uint32_t levels) {
    return gpio_call(Call::WriteGPIO, handle, Gpio::valid_mask(mask),
                     arguments("mask", mask, "levels", levels),
                     [&](Gpio& gpio) { gpio.latch(mask, levels); });
}

FT_STATUS FT_SetGPIOPull(FT_HANDLE handle, uint32_t mask, uint32_t pull) {
    return gpio_call(Call::SetGPIOPull, handle, Gpio::valid_pull(mask, pull),
                     arguments("mask", mask, "pull", pull),
                     [&](Gpio& gpio) { gpio.set_pull(mask, pull); });
}
