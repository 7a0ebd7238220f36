// The pipe reads and writes behind the exported calls of both library flavours, which differ in
// their last argument: an overlapped record that must be null, or a time-out.
#pragma once

#include <cstdint>
#include <optional>

#include "d3xx/d3xx.h"

namespace board_sim {

// `flavour_valid` is the flavour's own check of its last argument; `timeout_ms` is that argument
// in the flavour whose calls take a time-out, traced as a field of the call.
FT_STATUS write_pipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                     uint32_t* transferred, bool flavour_valid, std::optional<uint32_t> timeout_ms);

// Without a time-out argument, reads wait only when the board's scenario asks for blocking reads,
// at most for the pipe's time-out when one is set.
FT_STATUS read_pipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred, bool flavour_valid, std::optional<uint32_t> timeout_ms);

}  // namespace board_sim
