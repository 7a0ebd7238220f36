// The board's protocol as the program speaks it: the bridge's pipes, the command and reply frames,
// the bootloader's registers, and the timings of the restarts and of the replies.
#pragma once

#include <chrono>
#include <cstdint>

inline constexpr uint8_t DATA_PIPE = 0x02;
inline constexpr uint8_t COMMAND_PIPE = 0x03;
inline constexpr uint8_t REPLY_PIPE = 0x82;
inline constexpr uint8_t SECOND_REPLY_PIPE = 0x83;
// The four pipes the program uses, in the order in which it sets them up and aborts them.
inline constexpr uint8_t BRIDGE_PIPES[] = {REPLY_PIPE, DATA_PIPE, COMMAND_PIPE, SECOND_REPLY_PIPE};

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

// How long a restart holds the board, and how long each image takes to start.
inline constexpr std::chrono::milliseconds RESTART_HOLD{300};
inline constexpr std::chrono::milliseconds BOOTLOADER_START{2000};
inline constexpr std::chrono::milliseconds WORKING_IMAGE_START{1000};
// A pipe write that takes no byte for this long is given up.
inline constexpr std::chrono::milliseconds WRITE_STALL_LIMIT{5000};
