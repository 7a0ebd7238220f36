// The pipe transfers as the program's flavour of the library exports them: blocking calls whose
// overlapped record must be null.
#include "exports.h"
#include "transfers.h"

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, void* overlapped) {
    return board_sim::write_pipe(handle, pipe, buffer, length, transferred, overlapped == nullptr,
                                 std::nullopt);
}

FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                      uint32_t* transferred, void* overlapped) {
    return board_sim::read_pipe(handle, pipe, buffer, length, transferred, overlapped == nullptr,
                                std::nullopt);
}
