// Reply stream decoder: reads notified data on the library's thread and pushes reply bytes.
#include "board_link/reply_decoder.h"

#include <algorithm>

namespace {

// Returns how many bytes from `bytes` the current state consumed.
uint32_t decode_step(board_connection& conn, const uint8_t* bytes, uint32_t length) {
    switch (conn.decoder_state) {
        case DECODER_TEXT: {
            const uint8_t* end = std::find(bytes, bytes + length, uint8_t{0});
            if (end == bytes + length) {
                return length;
            }
            conn.decoder_state = DECODER_IDLE;
            return static_cast<uint32_t>(end - bytes) + 1;
        }
        case DECODER_WORD: {
            const uint32_t k = std::min<uint32_t>(length, 4u - conn.word_bytes);
            reply_queue_push(conn.replies, bytes, k);
            conn.word_bytes = static_cast<uint16_t>((conn.word_bytes + k) % 4);
            if (conn.word_bytes == 0) {
                conn.decoder_state = DECODER_IDLE;
            }
            return k;
        }
        default:
            if (bytes[0] == REPLY_TEXT) {
                conn.decoder_state = DECODER_TEXT;
            } else if (bytes[0] == REPLY_WORD) {
                conn.decoder_state = DECODER_WORD;
            }
            return 1;
    }
}

}  // namespace

void decode_reply_bytes(board_connection& conn, const uint8_t* bytes, uint32_t length) {
    uint32_t done = 0;
    while (done < length) {
        done += decode_step(conn, bytes + done, length - done);
    }
}

void on_bridge_notification(void* context, int type, void* info) {
    if (type != E_FT_NOTIFICATION_CALLBACK_TYPE_DATA || info == nullptr) {
        return;
    }
    auto& conn = *static_cast<board_connection*>(context);
    const auto& data = *static_cast<const FT_NOTIFICATION_CALLBACK_INFO_DATA*>(info);
    const uint8_t pipe = data.ucEndpointNo;
    // A read blocks until the next packet on its pipe, and meanwhile no notification of the other
    // IN pipe can come: so a further piece is read only while the reads bring all they were asked
    // for. Announced bytes left unread are notified again.
    uint32_t remaining = data.ulRecvNotificationLength;
    while (remaining > 0) {
        const uint32_t asked = std::min(remaining, SCRATCH_SIZE);
        uint32_t transferred = 0;
        const FT_STATUS status =
            noted(conn, d3xx_read_pipe(conn.handle, pipe, conn.scratch, asked, &transferred));
        // Where reads have a time-out, one that ran out has found nothing more.
        const bool timed_out = status == FT_TIMEOUT && d3xx_pipe_timeout_ms(pipe) != 0;
        if (status != FT_OK && !timed_out) {
            reply_queue_fail(conn.replies, status);
            return;
        }
        const uint32_t got = std::min(transferred, asked);
        decode_reply_bytes(conn, conn.scratch, got);
        if (timed_out || got < asked) {
            return;
        }
        remaining -= got;
    }
}
