// OUT pipe writes: the bridge may accept fewer bytes than asked, so the rest follows.
#include "board_link/pipe_writes.h"

FT_STATUS write_pipe_fully(board_connection& conn, uint8_t pipe, const uint8_t* bytes,
                           uint32_t length) {
    uint32_t sent = 0;
    while (sent < length) {
        uint32_t transferred = 0;
        const FT_STATUS status =
            d3xx_write_pipe(conn.handle, pipe, bytes + sent, length - sent, &transferred);
        if (status != FT_OK) {
            return status;
        }
        sent += transferred < length - sent ? transferred : length - sent;
    }
    return FT_OK;
}
