// The connection record through which the program talks to one board: the open bridge, the reply
// queue that its notification callback fills, the callback's scratch buffer and decoder state,
// and the board's stop, which every wait of the board link observes. The record is the callback's
// context; it closes what it opened when it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "board_link/protocol.h"
#include "board_link/reply_queue.h"
#include "board_link/stop.h"
#include "board_link/write_watchdog.h"
#include "d3xx/d3xx.h"

enum decoder_states : uint32_t { DECODER_IDLE = 0, DECODER_TEXT = 1, DECODER_WORD = 2 };

struct board_connection {
    board_connection() = default;
    explicit board_connection(stop_token board_stop) : stop(std::move(board_stop)) {}
    ~board_connection();
    board_connection(const board_connection&) = delete;
    board_connection& operator=(const board_connection&) = delete;

    FT_HANDLE handle = nullptr;
    reply_queue replies{};
    uint8_t* scratch = nullptr;
    uint32_t decoder_state = DECODER_IDLE;
    uint16_t word_bytes = 0;
    stop_token stop;
    std::chrono::milliseconds stall_limit = WRITE_STALL_LIMIT;
    std::unique_ptr<write_watchdog> watchdog;
    // Set when a call on the handle said that the bridge was unplugged.
    std::atomic<bool> unplugged{false};
};

// Opens the bridge with this serial number and starts watching its writes. Returns FT_OK, or the
// status of the failed open, after which the record holds no handle.
FT_STATUS open_bridge(board_connection& conn, const char* serial);

// Notes the status of a call on the connection's handle, and returns it.
FT_STATUS noted(board_connection& conn, FT_STATUS status);

// Whether the bridge said that it was unplugged. A board pulled out while the run waited for a
// reply made no call fail, so the bridge is then asked once, with a call that changes nothing.
bool is_unplugged(board_connection& conn);

// Stops watching, closes the bridge (which stops the notification thread), then frees the scratch
// buffer and the reply queue. Safe on a record whose bridge never opened or whose buffers were
// never allocated, and when called again.
void close_connection(board_connection& conn);
