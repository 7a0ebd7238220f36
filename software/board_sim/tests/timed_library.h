// Test support for the library flavour whose pipe transfers take a time-out in milliseconds: its
// own transfer calls, besides the table that ft() gives every test.
#pragma once

#include <cstdint>

#include "d3xx/d3xx.h"

namespace sim_test {

using TimedTransfer = FT_STATUS (*)(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer,
                                    uint32_t length, uint32_t* transferred, uint32_t timeout_ms);

struct TimedTransfers {
    TimedTransfer write_pipe;
    TimedTransfer read_pipe;
    FT_PIPE_TRANSFER write_pipe_async;  // present only so that loaders can tell the flavour
};

// Loads the library on first use, as ft() does.
const TimedTransfers& timed();

}  // namespace sim_test
