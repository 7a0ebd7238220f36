// Board control lines: GPIO1 holds the board in restart when low, GPIO0 selects the image
// (1 the bootloader, 0 the working image). Both lines are always driven together.
#include "board_link/control_lines.h"

#include <chrono>
#include <thread>

#include "board_link/pause.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t BOTH_LINES = 3;
constexpr uint32_t PULL_GPIO0_DOWN_GPIO1_UP = 8;
constexpr uint32_t LEVELS_WORKING = 2;
constexpr uint32_t LEVELS_RESTART_INTO_BOOTLOADER = 1;
constexpr uint32_t LEVELS_BOOTLOADER = 3;
constexpr uint32_t LEVELS_RESTART_INTO_WORKING = 0;

link_status write_lines(board_connection& conn, uint32_t levels) {
    return bridge_status(noted(conn, d3xx().FT_WriteGPIO(conn.handle, BOTH_LINES, levels)));
}

link_status pause(board_connection& conn, milliseconds duration) {
    return pause_unless_stopped(conn.stop, duration) ? link_status{}
                                                     : link_status{link_error::stopped, FT_OK};
}

}  // namespace

link_status configure_board_lines(board_connection& conn) {
    const d3xx_functions& ft = d3xx();
    if (link_status s = bridge_status(
            noted(conn, ft.FT_SetGPIOPull(conn.handle, BOTH_LINES, PULL_GPIO0_DOWN_GPIO1_UP)));
        !s.ok()) {
        return s;
    }
    // Levels first, so that the lines come up as outputs already at normal operation.
    if (link_status s = write_lines(conn, LEVELS_WORKING); !s.ok()) {
        return s;
    }
    return bridge_status(noted(conn, ft.FT_EnableGPIO(conn.handle, BOTH_LINES, BOTH_LINES)));
}

link_status reboot_to_bootloader(board_connection& conn) {
    if (link_status s = write_lines(conn, LEVELS_RESTART_INTO_BOOTLOADER); !s.ok()) {
        return s;
    }
    if (link_status s = pause(conn, RESTART_HOLD); !s.ok()) {
        return s;
    }
    // Whatever the old image left in the pipes goes while the board cannot send more.
    for (const uint8_t pipe : BRIDGE_PIPES) {
        if (link_status s = bridge_status(noted(conn, d3xx().FT_AbortPipe(conn.handle, pipe)));
            !s.ok()) {
            return s;
        }
    }
    if (link_status s = write_lines(conn, LEVELS_BOOTLOADER); !s.ok()) {
        return s;
    }
    return pause(conn, BOOTLOADER_START);
}

working_image_restart reboot_to_working_image(board_connection& conn) {
    if (link_status s = write_lines(conn, LEVELS_RESTART_INTO_WORKING); !s.ok()) {
        return {s};
    }
    // The hold stays whole on a stop, as a pulse cut short might not restart the board; it is
    // shorter than a stop may take.
    std::this_thread::sleep_for(RESTART_HOLD);
    if (link_status s = write_lines(conn, LEVELS_WORKING); !s.ok()) {
        return {s};
    }
    // The board starts on its own from here: a stop only ends the wait for it.
    return {{}, !pause_unless_stopped(conn.stop, WORKING_IMAGE_START)};
}
