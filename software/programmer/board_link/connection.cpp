// Opening and closing a board connection, in the order that keeps the callback's context alive.
#include "board_link/connection.h"

#include "board_link/bridge_access.h"

board_connection::~board_connection() {
    close_connection(*this);
}

FT_STATUS open_bridge(board_connection& conn, const char* serial) {
    FT_STATUS status = FT_OTHER_ERROR;
    {
        const std::lock_guard<std::mutex> hold(bridge_access());
        status =
            d3xx().FT_Create(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &conn.handle);
    }
    if (status != FT_OK) {
        conn.handle = nullptr;
        return noted(conn, status);
    }
    conn.watchdog = std::make_unique<write_watchdog>(conn.handle, conn.stop, conn.stall_limit);
    return FT_OK;
}

FT_STATUS noted(board_connection& conn, FT_STATUS status) {
    if (status == FT_DEVICE_NOT_CONNECTED) {
        conn.unplugged.store(true, std::memory_order_relaxed);
    }
    return status;
}

bool is_unplugged(board_connection& conn) {
    if (!conn.unplugged.load(std::memory_order_relaxed) && conn.handle != nullptr) {
        noted(conn, d3xx().FT_SetPipeTimeout(conn.handle, COMMAND_PIPE,
                                             d3xx_pipe_timeout_ms(COMMAND_PIPE)));
    }
    return conn.unplugged.load(std::memory_order_relaxed);
}

void close_connection(board_connection& conn) {
    // The watchdog may abort a pipe up to here, and never after the handle is gone.
    conn.watchdog.reset();
    if (conn.handle != nullptr) {
        const std::lock_guard<std::mutex> hold(bridge_access());
        d3xx().FT_Close(conn.handle);
        conn.handle = nullptr;
    }
    delete[] conn.scratch;
    conn.scratch = nullptr;
    reply_queue_close(conn.replies);
}
