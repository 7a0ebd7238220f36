// Simulated board sessions for tests and benchmarks.
#include "sim_session.h"

#include <cstdlib>
#include <new>

#include "board_link/connection.h"
#include "board_link/discovery.h"
#include "board_link/reply_decoder.h"

#ifdef _WIN32
#include <windows.h>
#endif

void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    // The simulated library has a C runtime of its own: only the process's block is shared.
    SetEnvironmentVariableA(name, value.c_str());
#else
    // The final 1 overwrites an existing value; without it a later test would keep the paths and
    // scenario of an earlier one.
    setenv(name, value.c_str(), 1);
#endif
}

// Stops at the first step that fails and leaves conn as it stands then; the fixture's TearDown
// calls close_connection whatever the outcome.
std::string open_simulated_bootloader(board_connection& conn) {
    if (const result<void, failure_reason> loaded = d3xx_load(BOARD_SIM_PATH); !loaded) {
        return loaded.error().text;
    }
    char serial[SERIAL_BUFFER_SIZE];
    if (select_board(-1, serial) != board_selection::chosen) {
        return "no board listed";
    }
    if (reply_queue_open(conn.replies) == nullptr) {
        return "no memory";
    }
    if (open_bridge(conn, serial) != FT_OK) {
        return "open failed";
    }
    conn.scratch = new (std::nothrow) uint8_t[SCRATCH_SIZE];
    const auto& d = d3xx();
    // The || chain runs left to right and stops at the first failure, so a null scratch buffer
    // reaches no bridge call. The levels are written before the pins become outputs; then going
    // from 1 to 3 raises the second pin while the first stays high.
    if (conn.scratch == nullptr ||
        d.FT_SetNotificationCallback(conn.handle, on_bridge_notification, &conn) != FT_OK ||
        d.FT_SetGPIOPull(conn.handle, 3, 8) != FT_OK ||
        d.FT_WriteGPIO(conn.handle, 3, 1) != FT_OK || d.FT_EnableGPIO(conn.handle, 3, 3) != FT_OK ||
        d.FT_WriteGPIO(conn.handle, 3, 3) != FT_OK) {
        return "bridge set-up failed";
    }
    return {};
}
