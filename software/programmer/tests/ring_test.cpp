// The reply ring: wrap-around, discard, overrun, and a real producer thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "board_link/connection.h"
#include "board_link/reply_ring.h"
#include "d3xx/d3xx_table.h"

namespace {

// Gives each test a fresh, empty ring of RING_SIZE bytes and frees it afterwards.
class Ring : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test touches storage that was
    // not allocated.
    void SetUp() override { ASSERT_NE(ring_init(ring_, RING_SIZE), nullptr); }
    void TearDown() override { ring_free(ring_); }

    // Sets the positions directly, so that a test can begin near the end without first pushing
    // thousands of bytes. Both are indexes into the storage, below RING_SIZE, and not running
    // totals. Call it only while no other thread uses the ring.
    void place(uint64_t read_pos, uint64_t write_pos) {
        ring_.read_pos = read_pos;
        ring_.write_pos = write_pos;
    }

    reply_ring ring_{};
};

// The write position lies below the read position, so the count must wrap: 2 - 8190 + 8192 = 4
// bytes, held at 8190, 8191, 0 and 1.
TEST_F(Ring, PopWrapsAroundTheEnd) {
    place(8190, 2);
    ring_.storage[8190] = 0x11;
    ring_.storage[8191] = 0x22;
    ring_.storage[0] = 0x33;
    ring_.storage[1] = 0x44;
    EXPECT_EQ(ring_available(ring_), 4u);
    uint8_t word[4];
    ring_pop_word(ring_, word);
    EXPECT_EQ(word[0], 0x11);
    EXPECT_EQ(word[1], 0x22);
    EXPECT_EQ(word[2], 0x33);
    EXPECT_EQ(word[3], 0x44);
    // 8190 + 4 = 8194, which wraps to 2. The read position now equals the write position, and that
    // means empty.
    EXPECT_EQ(ring_.read_pos, 2u);
    EXPECT_EQ(ring_available(ring_), 0u);
}

// One byte fits at 8191 and the other three go to 0, 1 and 2, leaving the write position at 3.
TEST_F(Ring, PushWrapsAroundTheEnd) {
    place(8191, 8191);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ring_push(ring_, bytes, 4);
    EXPECT_EQ(ring_.write_pos, 3u);
    EXPECT_EQ(ring_.storage[8191], 1);
    EXPECT_EQ(ring_.storage[0], 2);
    EXPECT_EQ(ring_.storage[2], 4);
    EXPECT_EQ(ring_available(ring_), 4u);
}

// Three bytes are less than a word; left in the ring, they would become the start of the next word
// popped and shift all that follow.
TEST_F(Ring, DiscardDropsStrayBytes) {
    const uint8_t stray[3] = {9, 9, 9};
    ring_push(ring_, stray, 3);
    ring_discard(ring_);
    EXPECT_EQ(ring_available(ring_), 0u);
}

// Equal positions mean empty, so one byte of storage stays unused and a full ring holds RING_SIZE
// - 1. Bytes that do not fit are dropped, and the oldest unread ones are kept: the first byte,
// 0x01, still comes out first.
TEST_F(Ring, AFullRingKeepsItsUnreadBytes) {
    std::vector<uint8_t> bytes(RING_SIZE + 100, 0xAB);
    bytes[0] = 0x01;
    ring_push(ring_, bytes.data(), bytes.size());
    EXPECT_EQ(ring_available(ring_), RING_SIZE - 1);
    const uint8_t more[4] = {7, 7, 7, 7};
    ring_push(ring_, more, 4);
    EXPECT_EQ(ring_available(ring_), RING_SIZE - 1);
    uint8_t word[4];
    ring_pop_word(ring_, word);
    EXPECT_EQ(word[0], 0x01);
}

// Closes a connection before anything was opened, after opening, and once more when all is
// released.
TEST(RingLifecycle, InitReplacesItsStorageAndCloseReleasesOnlyWhatExists) {
    board_connection conn{};
    close_connection(conn);
    // A small ring comes first, so that the size found after reply_queue_open shows it was
    // replaced and not kept.
    ASSERT_NE(ring_init(conn.replies.ring, 16), nullptr);
    ASSERT_NE(reply_queue_open(conn.replies), nullptr);
    EXPECT_EQ(conn.replies.ring.size, RING_SIZE);
    close_connection(conn);
    EXPECT_EQ(conn.replies.ring.storage, nullptr);
    close_connection(conn);
}

// Until FT_Close returns, the notification thread may still be reading into the scratch buffer and
// pushing into the ring: both must outlive it.
const board_connection* closing = nullptr;
// Starts false, so a close that never reaches FT_Close fails the test too.
bool buffers_held_at_close = false;

// The table takes a plain function, which can capture nothing; the connection is therefore reached
// through the global set by the test.
FT_STATUS recording_close(FT_HANDLE) {
    buffers_held_at_close = closing->scratch != nullptr && closing->replies.ring.storage != nullptr;
    return FT_OK;
}

TEST(RingLifecycle, TheBridgeIsClosedBeforeItsBuffersAreReleased) {
    d3xx_functions table{};
    table.FT_Close = recording_close;
    d3xx_install(table);
    board_connection conn{};
    ASSERT_NE(reply_queue_open(conn.replies), nullptr);
    // close_connection takes over this buffer and releases it, so the test must not delete it.
    conn.scratch = new uint8_t[SCRATCH_SIZE];
    // Any non-null handle marks the bridge as open; recording_close does not look at it.
    conn.handle = &conn;
    closing = &conn;
    close_connection(conn);
    EXPECT_TRUE(buffers_held_at_close);
    EXPECT_EQ(conn.handle, nullptr);
    EXPECT_EQ(conn.scratch, nullptr);
}

// A producer thread pushes numbered words in pieces of 1 to 7 bytes while the consumer pops them;
// starting near the end makes the positions wrap many times.
TEST_F(Ring, ProducerThreadDeliversEveryWordInOrder) {
    // The 800,000 bytes sent go round the 8192-byte ring about 97 times.
    place(8190, 8190);
    constexpr uint32_t WORDS = 200000;
    std::thread producer([this] {
        std::vector<uint8_t> stream;
        for (uint32_t i = 0; i < WORDS; ++i) {
            for (int b = 0; b < 4; ++b) {
                // Low byte first, as the consumer puts them together: word 258 is sent as 2, 1, 0,
                // 0.
                stream.push_back(static_cast<uint8_t>(i >> (8 * b)));
            }
        }
        size_t done = 0;
        size_t piece = 1;
        while (done < stream.size()) {
            const size_t n = std::min(piece, stream.size() - done);
            // Never more than one word outstanding beyond what the consumer has taken, as the
            // protocol guarantees; wait for room otherwise.
            while (ring_available(ring_) + n > 64) {
                std::this_thread::yield();
            }
            // The ring drops what does not fit, so the wait above must come before the push.
            ring_push(ring_, stream.data() + done, n);
            done += n;
            // The sizes run 1, 2 and so on to 7, then 1 again, so words are often split between
            // two pushes.
            piece = piece % 7 + 1;
        }
    });
    for (uint32_t i = 0; i < WORDS; ++i) {
        // A word may have arrived only in part; popping waits until all four of its bytes are
        // there.
        while (ring_available(ring_) < 4) {
            std::this_thread::yield();
        }
        uint8_t word[4];
        ring_pop_word(ring_, word);
        const uint32_t value =
            static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
            static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
        ASSERT_EQ(value, i);
    }
    // The producer uses the fixture's ring, so it must have ended before TearDown frees it.
    producer.join();
}

}  // namespace
