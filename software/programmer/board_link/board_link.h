// The connection record through which the program talks to the board, and the pipe and register
// constants of the board's protocol.
#pragma once

#include <atomic>
#include <cstdint>

#include "board_link/reply_signal.h"
#include "d3xx/d3xx.h"

inline constexpr uint8_t DATA_PIPE = 0x02;
inline constexpr uint8_t COMMAND_PIPE = 0x03;
inline constexpr uint8_t REPLY_PIPE = 0x82;
inline constexpr uint8_t SECOND_REPLY_PIPE = 0x83;

inline constexpr uint8_t CMD_WRITE = 0x01;
inline constexpr uint8_t CMD_READ = 0x02;
inline constexpr uint8_t REPLY_TEXT = 0x01;
inline constexpr uint8_t REPLY_WORD = 0x02;

inline constexpr uint32_t REG_IMAGE_SIZE = 0x00000000;
inline constexpr uint32_t REG_CONTROL = 0x00000001;
inline constexpr uint32_t REG_ID = 0xF0000000;
inline constexpr uint32_t REG_MODE = 0xF0000001;
inline constexpr uint32_t REG_VERSION = 0xF0000004;

inline constexpr uint32_t STATUS_READY = 0x10;
inline constexpr uint32_t STATUS_BUSY = 0x01;
inline constexpr uint32_t CONTROL_PREPARE = 2;
inline constexpr uint32_t CONTROL_START = 1;
inline constexpr uint32_t BOOTLOADER_MAGIC = 0x4B4C5900;

inline constexpr uint64_t RING_SIZE = 8192;
inline constexpr uint32_t SCRATCH_SIZE = 8192;
inline constexpr int REPLY_TIMEOUT_MS = 2000;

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
