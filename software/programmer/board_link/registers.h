// The bootloader's register protocol: command frames on the command pipe, replies from the ring.
#pragma once

#include <chrono>
#include <cstdint>

#include "board_link.h"

// Writes the whole frame to the command pipe, in as many pieces as the bridge takes. Returns 0 or
// the failing FT_STATUS.
FT_STATUS send_command(board_connection& conn, const uint8_t* frame, uint32_t length);

// Returns 0 with `value` set, -1 when the command was not written or a notified read failed, -2
// when no reply arrived within REPLY_TIMEOUT_MS of waiting, -3 when a stop was requested while
// waiting. On failure `value` is left as it was.
int read_register(board_connection& conn, uint32_t address, uint32_t& value);

enum class reply_wait_step { take_reply, time_out, report_error, stop, wait };

// What a read that has waited `waited` for its reply does next. A reply in the ring is taken even
// after a read error or a long wait; the limit is looked at before a flagged error, which is
// cleared only when it is reported, so that an error flagged too late for one read is reported
// by the next read that has to wait.
reply_wait_step next_reply_wait_step(board_connection& conn,
                                     std::chrono::steady_clock::duration waited);

// Returns 0, or the failing FT_STATUS of the command write.
FT_STATUS write_register(board_connection& conn, uint32_t address, uint32_t value);
