// The bootloader's register protocol: command frames on the command pipe, replies from the ring.
#pragma once

#include <cstdint>

#include "board_link.h"

// Writes the whole frame to the command pipe, in as many pieces as the bridge takes. Returns 0 or
// the failing FT_STATUS.
FT_STATUS send_command(board_connection& conn, const uint8_t* frame, uint32_t length);

// Returns 0 with `value` set, -1 when the command was not written or a notified read failed, -2
// when no reply arrived within REPLY_TIMEOUT_MS of waiting, -3 when a stop was requested while
// waiting. On failure `value` is left as it was.
int read_register(board_connection& conn, uint32_t address, uint32_t& value);

// Returns 0, or the failing FT_STATUS of the command write.
FT_STATUS write_register(board_connection& conn, uint32_t address, uint32_t value);
