// A bridge whose pipe calls follow a script, installed as the bound D3XX table: for the reads of
// the notification callback and the seam's choice of flavour, which the simulated board cannot
// show call by call.
#pragma once

#include <cstdint>
#include <vector>

#include "d3xx/d3xx.h"
#include "d3xx/d3xx_table.h"

// What one read brings: its status and the bytes it places, at most as many as asked.
struct scripted_read {
    FT_STATUS status;
    std::vector<uint8_t> bytes;
};

// One pipe call as the library saw it. `timeout_ms` is -1 for the overlapped flavour, whose
// overlapped pointer `overlapped_null` tells about.
struct pipe_call {
    uint8_t pipe;
    uint32_t length;
    int64_t timeout_ms;
    bool overlapped_null;

    bool operator==(const pipe_call&) const = default;
};

// Installs a table of `flavour` whose reads serve `reads` in order. A read beyond them is one that
// the real part would block in until the next packet: it is recorded and fails with FT_IO_ERROR.
// Writes take every byte.
void install_scripted_bridge(d3xx_pipe_flavour flavour, std::vector<scripted_read> reads);

// The reads and writes made since the bridge was installed.
const std::vector<pipe_call>& scripted_reads();
const std::vector<pipe_call>& scripted_writes();
