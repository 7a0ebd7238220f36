// The reply stream decoder on its own: frames cut anywhere, text frames and stray bytes dropped;
// and the notification callback's reads, against a bridge that follows a script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_link/connection.h"
#include "board_link/reply_decoder.h"
#include "scripted_bridge.h"

namespace {

using bytes = std::vector<uint8_t>;

// Empties the ring as it reads, so a second call on the same connection finds nothing more.
std::vector<uint8_t> ring_contents(board_connection& conn) {
    std::vector<uint8_t> out;
    // Only whole words are taken; one to three leftover bytes would stay in the ring and not show
    // in the result.
    while (ring_available(conn.replies.ring) >= 4) {
        uint8_t word[4];
        ring_pop_word(conn.replies.ring, word);
        out.insert(out.end(), word, word + 4);
    }
    return out;
}

TEST(Decoder, FindsReplyWordsAcrossNotifications) {
    struct {
        const char* what;
        // Each inner list goes to the decoder in a call of its own, so a frame may be cut at any
        // of these borders.
        std::vector<bytes> notifications;
        bytes ring;
        // Shows where the next notification would resume. In the split word case 0x44 completes
        // the word, and the 0x02 after it already opens another frame, which leaves DECODER_WORD.
        uint32_t state_after;
    } const cases[] = {
        {"one frame", {{0x02, 0x00, 0x59, 0x4C, 0x4B}}, {0x00, 0x59, 0x4C, 0x4B}, DECODER_IDLE},
        {"word split, next frame begins",
         {{0x02, 0x11, 0x22}, {0x33, 0x44, 0x02}},
         {0x11, 0x22, 0x33, 0x44},
         DECODER_WORD},
        {"text frame first",
         {{0x01, 'o', 'k', 0x00, 0x02, 0x01, 0x00, 0x00, 0x00}},
         {0x01, 0x00, 0x00, 0x00},
         DECODER_IDLE},
        {"text frame cut after 'o'",
         {{0x01, 'o'}, {'k', 0x02, 0x09, 0x00}, {0x02, 5, 6, 7, 8}},
         {5, 6, 7, 8},
         DECODER_IDLE},
        {"text cut right after its start byte", {{0x01}, {0x02, 0x02, 0x00}}, {}, DECODER_IDLE},
        {"stray bytes around",
         {{0x55, 0xAA, 0x00, 0x02, 1, 2, 3, 4, 0xFF}},
         {1, 2, 3, 4},
         DECODER_IDLE},
        {"byte by byte", {{0x02}, {1}, {2}, {3}, {4}}, {1, 2, 3, 4}, DECODER_IDLE},
        {"a reply word may carry 0x01, 0x02 and 0x00",
         {{0x02, 0x01, 0x02, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00, 0x00}},
         {0x01, 0x02, 0x00, 0x01, 0x02, 0x01, 0x00, 0x00},
         DECODER_IDLE},
        {"empty notification in between", {{0x02, 1, 2}, {}, {3, 4}}, {1, 2, 3, 4}, DECODER_IDLE},
    };
    // Inside a text frame only the zero ends it: in the case cut after 'o', the bytes 0x02 and
    // 0x09 count as text, and the reply starts with the 0x02 that follows the zero. Inside a reply
    // word no value is special, since four bytes are taken whatever they are.
    for (const auto& c : cases) {
        // A fresh connection for each case, because the decoder's state lives in it and would
        // otherwise carry over from a case that ends inside a word.
        board_connection conn{};
        ASSERT_NE(reply_queue_open(conn.replies), nullptr);
        for (const bytes& n : c.notifications) {
            decode_reply_bytes(conn, n.data(), static_cast<uint32_t>(n.size()));
        }
        EXPECT_EQ(conn.decoder_state, c.state_after) << c.what;
        EXPECT_EQ(ring_contents(conn), c.ring) << c.what;
        close_connection(conn);
    }
}

TEST(Decoder, IgnoresOtherNotificationTypesAndMissingInfo) {
    board_connection conn{};
    ASSERT_NE(reply_queue_open(conn.replies), nullptr);
    // Five bytes are announced, so a callback that overlooked the wrong type would have something
    // to read. This connection is given no scratch buffer, so both calls must return before
    // reading.
    FT_NOTIFICATION_CALLBACK_INFO_DATA info{5, REPLY_PIPE};
    on_bridge_notification(&conn, 1, &info);
    on_bridge_notification(&conn, E_FT_NOTIFICATION_CALLBACK_TYPE_DATA, nullptr);
    EXPECT_EQ(ring_available(conn.replies.ring), 0u);
    EXPECT_EQ(conn.replies.read_error.load(), FT_OK);
    close_connection(conn);
}

// Stray bytes, which the decoder drops.
bytes stray(size_t n) {
    // 0x55 starts neither a text frame nor a reply, so these bytes can fill a read to an exact
    // length without adding to the ring.
    return bytes(n, 0x55);
}

// Takes the first part by value, so the caller's bytes stay as they were for the next case.
bytes then(bytes first, const bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The announced length is read in pieces of at most 8192 bytes, and another piece follows only
// after a full one. With 3 * 8192 announced, the second read brings 10 + 5 = 15 bytes, so no third
// is made.
TEST(NotifiedRead, ReadsFurtherPiecesOnlyWhileReadsBringAllTheyWereAskedFor) {
    using flavour = d3xx_pipe_flavour;
    // The leading 0x02 only starts the frame; the four bytes after it are what reaches the ring.
    const bytes reply = {0x02, 0x11, 0x22, 0x33, 0x44};
    const bytes value = {0x11, 0x22, 0x33, 0x44};
    struct {
        const char* what;
        // The flavour decides what FT_TIMEOUT means: a timed read still delivers the bytes it
        // found and records no error, while an overlapped one counts as failed and its bytes are
        // dropped.
        flavour pipes;
        uint32_t announced;
        std::vector<scripted_read> reads;
        // The lengths requested, in order. They show a read too many or too few even where the
        // ring would look the same.
        std::vector<uint32_t> asked;
        bytes ring;
        FT_STATUS read_error;  // the failed read's status, kept for the waiting read
    } const cases[] = {
        {"all announced in one read", flavour::overlapped, 5, {{FT_OK, reply}}, {5}, value, 0},
        {"fewer than announced: no second read, which would wait for the next packet",
         flavour::overlapped,
         9,
         {{FT_OK, reply}},
         {9},
         value,
         0},
        {"over the buffer: a further piece after a full one",
         flavour::overlapped,
         8192 + 5,
         {{FT_OK, stray(8192)}, {FT_OK, reply}},
         {8192, 5},
         value,
         0},
        {"a full piece, then a short one ends it",
         flavour::overlapped,
         3 * 8192,
         {{FT_OK, stray(8192)}, {FT_OK, then(stray(10), reply)}},
         {8192, 8192},
         value,
         0},
        {"nothing announced", flavour::overlapped, 0, {}, {}, {}, 0},
        {"a read that brings nothing", flavour::overlapped, 5, {{FT_OK, {}}}, {5}, {}, 0},
        {"a failed read decodes nothing",
         flavour::overlapped,
         5,
         {{FT_IO_ERROR, reply}},
         {5},
         {},
         FT_IO_ERROR},
        {"a failed further piece keeps what came before",
         flavour::overlapped,
         8192 + 5,
         {{FT_OK, then(reply, stray(8187))}, {FT_OTHER_ERROR, reply}},
         {8192, 5},
         value,
         FT_OTHER_ERROR},
        {"without a time-out, FT_TIMEOUT is a failure",
         flavour::overlapped,
         5,
         {{FT_TIMEOUT, reply}},
         {5},
         {},
         FT_TIMEOUT},
        {"all announced in one timed read", flavour::timed, 5, {{FT_OK, reply}}, {5}, value, 0},
        {"a timed read that ran out brings what it found",
         flavour::timed,
         9,
         {{FT_TIMEOUT, reply}},
         {9},
         value,
         0},
        {"a further piece that finds nothing ends quietly",
         flavour::timed,
         8192 + 5,
         {{FT_OK, then(reply, stray(8187))}, {FT_TIMEOUT, {}}},
         {8192, 5},
         value,
         0},
        {"a timed read that fails otherwise",
         flavour::timed,
         5,
         {{FT_IO_ERROR, reply}},
         {5},
         {},
         FT_IO_ERROR},
    };
    for (const auto& c : cases) {
        // Must come before the callback runs, as it sets both the kind of pipe calls and the
        // answers they give.
        install_scripted_bridge(c.pipes, c.reads);
        board_connection conn{};
        ASSERT_NE(reply_queue_open(conn.replies), nullptr);
        conn.scratch = new uint8_t[SCRATCH_SIZE];
        // The callback has to read from the pipe named here, not from a fixed one, which the loop
        // over the recorded reads checks.
        FT_NOTIFICATION_CALLBACK_INFO_DATA info{c.announced, SECOND_REPLY_PIPE};
        on_bridge_notification(&conn, E_FT_NOTIFICATION_CALLBACK_TYPE_DATA, &info);
        std::vector<uint32_t> asked;
        for (const pipe_call& read : scripted_reads()) {
            asked.push_back(read.length);
            EXPECT_EQ(read.pipe, SECOND_REPLY_PIPE) << c.what;
            EXPECT_TRUE(read.overlapped_null) << c.what;
            // A read made without a time-out is recorded as -1, hence the signed 64-bit
            // comparison.
            EXPECT_EQ(read.timeout_ms, c.pipes == flavour::timed
                                           ? static_cast<int64_t>(d3xx_pipe_timeout_ms(read.pipe))
                                           : -1)
                << c.what;
        }
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(ring_contents(conn), c.ring) << c.what;
        // Checked apart from the ring because both can be set: when a further piece fails, the
        // word from the first piece stays and the error is kept beside it.
        EXPECT_EQ(conn.replies.read_error.load(), c.read_error) << c.what;
        close_connection(conn);
    }
}

}  // namespace
