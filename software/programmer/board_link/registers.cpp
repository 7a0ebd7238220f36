// Register reads and writes over the command pipe, with the reply wait.
#include "board_link/registers.h"

#include <algorithm>
#include <chrono>

#include "board_link/connection.h"
#include "board_link/interruption.h"
#include "board_link/pipe_writes.h"

namespace {

void put_le32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

FT_STATUS send_command(board_connection& conn, const uint8_t* frame, uint32_t length) {
    return write_pipe_fully(conn, COMMAND_PIPE, frame, length);
}

int read_register(board_connection& conn, uint32_t address, uint32_t& value) {
    uint8_t frame[5] = {CMD_READ};
    put_le32(frame + 1, address);
    if (send_command(conn, frame, sizeof frame) != FT_OK) {
        return -1;
    }
    // Only the time spent waiting counts, each step at most a few milliseconds: a process that was
    // suspended (a debugger, a closed lid) must not take its suspension for a silent board.
    constexpr auto longest_step = std::chrono::milliseconds(5);
    std::chrono::steady_clock::duration waited{};
    for (;;) {
        switch (next_reply_wait_step(conn, waited)) {
            case reply_wait_step::take_reply: {
                uint8_t bytes[4];
                ring_pop_word(conn.ring, bytes);
                value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                        static_cast<uint32_t>(bytes[2]) << 16 |
                        static_cast<uint32_t>(bytes[3]) << 24;
                return 0;
            }
            case reply_wait_step::time_out:
                return -2;
            case reply_wait_step::report_error:
                return -1;
            case reply_wait_step::stop:
                return -3;
            case reply_wait_step::wait:
                break;
        }
        const auto before = std::chrono::steady_clock::now();
        reply_signal_wait(conn.ring.signal);
        waited += std::min<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::now() - before, longest_step);
    }
}

reply_wait_step next_reply_wait_step(board_connection& conn,
                                     std::chrono::steady_clock::duration waited) {
    if (ring_available(conn.ring) >= 4) {
        return reply_wait_step::take_reply;
    }
    // Exactly the limit still waits.
    if (waited > std::chrono::milliseconds(REPLY_TIMEOUT_MS)) {
        return reply_wait_step::time_out;
    }
    if (conn.read_error.exchange(0, std::memory_order_acq_rel) != 0) {
        return reply_wait_step::report_error;
    }
    return stop_requested() ? reply_wait_step::stop : reply_wait_step::wait;
}

FT_STATUS write_register(board_connection& conn, uint32_t address, uint32_t value) {
    uint8_t frame[9] = {CMD_WRITE};
    put_le32(frame + 1, address);
    put_le32(frame + 5, value);
    return send_command(conn, frame, sizeof frame);
}
