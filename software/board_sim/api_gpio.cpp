// The GPIO calls, through which the host restarts the board and selects what it boots.
#include <string>

#include "exports.h"
#include "sim.h"

using board_sim::Board;
using board_sim::Call;
using board_sim::Clock;
using board_sim::Gpio;
using board_sim::HandleCall;
using board_sim::Session;
using board_sim::Sim;

namespace {

// The board sees the new levels right after each call, in the order the host makes them.
template <typename Apply>
FT_STATUS gpio_call(Call call, FT_HANDLE handle, bool valid, const std::string& arguments,
                    Apply apply) {
    Sim& s = board_sim::sim();
    HandleCall entry = s.on_handle(call, handle, valid);
    if (entry.admission.status != FT_OK) {
        s.record(entry, call, arguments, entry.admission.status);
        return entry.admission.status;
    }
    Session& session = *entry.session;
    std::unique_lock lock(session.mutex);
    FT_STATUS status = session.left(Clock::now()) ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    // Traced under the board's lock, so that the call comes before the restart it causes.
    s.record(entry, call, arguments, status);
    if (status != FT_OK) {
        return status;
    }
    session.drive(lock, [&](Board& board) {
        apply(board.gpio());
        board.gpio_changed(Clock::now());
    });
    return FT_OK;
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
