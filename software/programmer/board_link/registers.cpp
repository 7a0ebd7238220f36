// Register reads and writes over the command pipe.
#include "board_link/registers.h"

#include "board_link/pipe_writes.h"

namespace {

void put_le32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Shifting fixes the byte order whatever the host's: 0xF0000004 goes out as 04 00 00 F0.
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

link_status send_command(board_connection& conn, const uint8_t* frame, uint32_t length) {
    return write_pipe_fully(conn, COMMAND_PIPE, frame, length);
}

// The reply names no address: the next word in the queue is taken as the answer, so reads on one
// connection must follow one another, with no older word left waiting.
link_status read_register(board_connection& conn, uint32_t address, uint32_t& value) {
    uint8_t frame[5] = {CMD_READ};
    put_le32(frame + 1, address);
    if (link_status sent = send_command(conn, frame, sizeof frame); !sent.ok()) {
        return sent;
    }
    // The limit starts only once the whole command is out.
    return reply_queue_take_word(conn.replies, conn.stop, value);
}

link_status write_register(board_connection& conn, uint32_t address, uint32_t value) {
    uint8_t frame[9] = {CMD_WRITE};
    put_le32(frame + 1, address);
    put_le32(frame + 5, value);
    return send_command(conn, frame, sizeof frame);
}
