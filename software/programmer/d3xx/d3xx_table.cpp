// The process's table of bound D3XX calls, and the pipe calls that hide which flavour it holds.
#include "d3xx_table.h"

namespace {

d3xx_functions table;
bool bound = false;

constexpr uint8_t IN_PIPE_BIT = 0x80;
// An OUT pipe write is taken as soon as the board drains the bridge, well within a millisecond;
// a second without that means a board that stopped listening, and the write fails as any other.
constexpr uint32_t WRITE_TIMEOUT_MS = 1000;
// A notified read finds its bytes in the library's buffer at once, and only waits when a further
// piece finds nothing more. That wait holds up the notification thread, and with it any reply on
// the other IN pipe, so it stays far below the 2000 ms that a register read waits for its reply.
constexpr uint32_t READ_TIMEOUT_MS = 100;

bool timed_flavour() {
    return table.FT_ReadPipeTimed != nullptr;
}

}  // namespace

bool d3xx_bound() {
    return bound;
}

void d3xx_install(const d3xx_functions& functions) {
    table = functions;
    bound = true;
}

const d3xx_functions& d3xx() {
    return table;
}

FT_STATUS d3xx_write_pipe(FT_HANDLE handle, uint8_t pipe, const uint8_t* bytes, uint32_t length,
                          uint32_t* transferred) {
    // The library's signature is not const-correct; it only reads the buffer.
    auto* buffer = const_cast<uint8_t*>(bytes);
    if (timed_flavour()) {
        return table.FT_WritePipeTimed(handle, pipe, buffer, length, transferred,
                                       d3xx_pipe_timeout_ms(pipe));
    }
    return table.FT_WritePipe(handle, pipe, buffer, length, transferred, nullptr);
}

FT_STATUS d3xx_read_pipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                         uint32_t* transferred) {
    if (timed_flavour()) {
        return table.FT_ReadPipeTimed(handle, pipe, buffer, length, transferred,
                                      d3xx_pipe_timeout_ms(pipe));
    }
    return table.FT_ReadPipe(handle, pipe, buffer, length, transferred, nullptr);
}

uint32_t d3xx_pipe_timeout_ms(uint8_t pipe) {
    if (!timed_flavour()) {
        return 0;
    }
    return (pipe & IN_PIPE_BIT) != 0 ? READ_TIMEOUT_MS : WRITE_TIMEOUT_MS;
}
