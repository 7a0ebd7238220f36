// The bootloader's register protocol: command frames on the command pipe, replies from the queue.
#pragma once

#include <cstdint>

#include "board_link/connection.h"
#include "board_link/link_status.h"

// Writes the whole frame to the command pipe, in as many pieces as the bridge takes.
link_status send_command(board_connection& conn, const uint8_t* frame, uint32_t length);

// Ends ok with `value` set; with the command's failure when it was not written; no_reply,
// read_failed or stopped from the reply wait. On failure `value` is left as it was.
link_status read_register(board_connection& conn, uint32_t address, uint32_t& value);

// Ends ok, or with the command's failure.
link_status write_register(board_connection& conn, uint32_t address, uint32_t value);
