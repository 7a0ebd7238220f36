// Blocking writes to an OUT pipe, continued until the bridge has taken every byte.
#pragma once

#include <cstdint>

#include "board_link.h"

// Returns FT_OK once all `length` bytes are accepted, else the status of the failing write. A write
// that accepts nothing is simply repeated.
FT_STATUS write_pipe_fully(board_connection& conn, uint8_t pipe, const uint8_t* bytes,
                           uint32_t length);
