// Writes to an OUT pipe, continued until the bridge has taken every byte.
#pragma once

#include <cstdint>

#include "board_link/connection.h"
#include "board_link/link_status.h"

// Ends ok once all `length` bytes are taken; bridge with the status of a failed call; stalled
// when no byte was taken for the connection's stall limit (a call blocked in the library is then
// aborted); stopped when the board's stop was requested (likewise).
link_status write_pipe_fully(board_connection& conn, uint8_t pipe, const uint8_t* bytes,
                             uint32_t length);
