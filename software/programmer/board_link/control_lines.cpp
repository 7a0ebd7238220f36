// Board control lines: GPIO1 holds the board in restart when low, GPIO0 selects the image
// (1 the bootloader, 0 the working image). Both lines are always driven together.
#include "board_link/control_lines.h"

#include <chrono>
#include <thread>

#include "board_link/interruption.h"

namespace {

constexpr uint32_t BOTH_LINES = 3;
constexpr uint32_t PULL_GPIO0_DOWN_GPIO1_UP = 8;
constexpr uint32_t LEVELS_WORKING = 2;
constexpr uint32_t LEVELS_RESTART_INTO_BOOTLOADER = 1;
constexpr uint32_t LEVELS_BOOTLOADER = 3;
constexpr uint32_t LEVELS_RESTART_INTO_WORKING = 0;

}  // namespace

FT_STATUS configure_board_lines(board_connection& conn) {
    if (FT_STATUS s = d3xx().FT_SetGPIOPull(conn.handle, BOTH_LINES, PULL_GPIO0_DOWN_GPIO1_UP)) {
        return s;
    }
    // Levels first, so that the lines come up as outputs already at normal operation.
    if (FT_STATUS s = d3xx().FT_WriteGPIO(conn.handle, BOTH_LINES, LEVELS_WORKING)) {
        return s;
    }
    return d3xx().FT_EnableGPIO(conn.handle, BOTH_LINES, BOTH_LINES);
}

FT_STATUS reboot_to_bootloader(board_connection& conn) {
    if (FT_STATUS s =
            d3xx().FT_WriteGPIO(conn.handle, BOTH_LINES, LEVELS_RESTART_INTO_BOOTLOADER)) {
        return s;
    }
    // A stop leaves the board held in restart: it then runs neither image, and no half-written
    // image is started.
    if (!pause_unless_stopped(300)) {
        return FT_OK;
    }
    // Whatever the old image left in the pipes goes while the board cannot send more.
    for (uint8_t pipe : BRIDGE_PIPES) {
        if (FT_STATUS s = d3xx().FT_AbortPipe(conn.handle, pipe)) {
            return s;
        }
    }
    if (FT_STATUS s = d3xx().FT_WriteGPIO(conn.handle, BOTH_LINES, LEVELS_BOOTLOADER)) {
        return s;
    }
    pause_unless_stopped(2000);
    return FT_OK;
}

FT_STATUS reboot_to_working_image(board_connection& conn) {
    if (FT_STATUS s = d3xx().FT_WriteGPIO(conn.handle, BOTH_LINES, LEVELS_RESTART_INTO_WORKING)) {
        return s;
    }
    // The image is complete by now: the restart into it is not cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (FT_STATUS s = d3xx().FT_WriteGPIO(conn.handle, BOTH_LINES, LEVELS_WORKING)) {
        return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return FT_OK;
}
