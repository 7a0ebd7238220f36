// Feeds notifications through the decoder and compares the ring with an independent reading.
#include "decoder_check.h"

#include <vector>

#include "board_link/connection.h"
#include "board_link/reply_decoder.h"

namespace {

// The stream read in one go: value bytes of reply words, text frames and stray bytes dropped.
std::vector<uint8_t> expected_reply_bytes(const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < stream.size()) {
        const uint8_t kind = stream[i++];
        if (kind == 0x02) {
            for (size_t k = 0; k < 4 && i < stream.size(); ++k) {
                out.push_back(stream[i++]);
            }
        } else if (kind == 0x01) {
            while (i < stream.size() && stream[i++] != 0x00) {
            }
        }
    }
    return out;
}

void drain(board_connection& conn, std::vector<uint8_t>& got) {
    while (ring_available(conn.replies.ring) >= 4) {
        uint8_t word[4];
        ring_pop_word(conn.replies.ring, word);
        got.insert(got.end(), word, word + 4);
    }
}

}  // namespace

std::string check_notification_sequence(const uint8_t* data, size_t size) {
    board_connection conn{};
    if (reply_queue_open(conn.replies) == nullptr) {
        return "no memory";
    }
    std::vector<uint8_t> stream;
    std::vector<uint8_t> got;
    size_t at = 0;
    std::string fault;
    while (at < size && fault.empty()) {
        const size_t length = data[at++];
        const size_t n = length < size - at ? length : size - at;
        decode_reply_bytes(conn, data + at, static_cast<uint32_t>(n));
        stream.insert(stream.end(), data + at, data + at + n);
        at += n;
        drain(conn, got);
        if (conn.word_bytes > 3 || conn.decoder_state > DECODER_WORD) {
            fault = "decoder state out of range";
        }
    }
    const uint64_t partial = ring_available(conn.replies.ring);
    close_connection(conn);
    if (!fault.empty()) {
        return fault;
    }
    std::vector<uint8_t> expected = expected_reply_bytes(stream);
    // The last word may still be incomplete: its bytes wait in the ring, not yet a reply.
    if (partial != expected.size() % 4) {
        return "bytes of an incomplete word are missing or extra";
    }
    expected.resize(expected.size() - expected.size() % 4);
    return got == expected ? "" : "reply words differ from the stream's";
}
