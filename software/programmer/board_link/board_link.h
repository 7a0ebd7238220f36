// The connection record through which the program talks to the board.
#pragma once

#include <atomic>
#include <cstdint>

#include "board_link/protocol.h"
#include "board_link/reply_signal.h"
#include "d3xx/d3xx.h"

// Single-producer single-consumer byte queue from the notification thread to the main thread.
// Each position has one writer and is published with release ordering after the bytes it covers.
struct reply_ring {
    std::atomic<uint64_t> read_pos;
    std::atomic<uint64_t> write_pos;
    uint64_t size;
    uint8_t* storage;
    uint8_t owns_storage;
    reply_signal signal;  // posted by the producer after each push
};

enum decoder_states : uint32_t { DECODER_IDLE = 0, DECODER_TEXT = 1, DECODER_WORD = 2 };

struct board_connection {
    FT_HANDLE handle;
    reply_ring ring;
    uint8_t* scratch;
    uint32_t decoder_state;
    uint16_t word_bytes;
    std::atomic<uint16_t> read_error;
};
