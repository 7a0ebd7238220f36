// The pipe transfers as the newer Linux flavour of the library exports them: each call takes a
// time-out in milliseconds, and the asynchronous write that tells the flavour apart exists.
#include "exports.h"
#include "sim.h"
#include "transfers.h"

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, uint32_t timeout_ms) {
    return board_sim::write_pipe(handle, pipe, buffer, length, transferred, true, timeout_ms);
}

FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                      uint32_t* transferred, uint32_t timeout_ms) {
    return board_sim::read_pipe(handle, pipe, buffer, length, transferred, true, timeout_ms);
}

// Only its presence matters: the simulation's host transfers are all synchronous.
FT_STATUS FT_WritePipeAsync(FT_HANDLE handle, uint8_t, uint8_t*, uint32_t, uint32_t* transferred,
                            void*) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    board_sim::Sim& s = board_sim::sim();
    FT_STATUS status = FT_NOT_SUPPORTED;
    if (auto session = s.find(handle, false)) {
        status =
            session->gone(board_sim::Clock::now()) ? FT_DEVICE_NOT_CONNECTED : FT_NOT_SUPPORTED;
        session->trace.call("FT_WritePipeAsync", "", status);
    } else {
        s.trace.call("FT_WritePipeAsync", "", status);
    }
    return status;
}
