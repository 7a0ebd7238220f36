// The lock-free reply ring.
#include "board_link/reply_ring.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Keeps reply bytes in a circular buffer between read_pos and write_pos, both wrapped at size.
// Equal positions mean empty, so a push leaves one byte free. With size 8, read_pos 6 and
// write_pos 2, the unread count is 8 - 6 + 2 = 4.
uint64_t unread(uint64_t read_pos, uint64_t write_pos, uint64_t size) {
    return write_pos >= read_pos ? write_pos - read_pos : size - read_pos + write_pos;
}

}  // namespace

uint8_t* ring_init(reply_ring& ring, uint64_t size) {
    // ring_free reads owns_storage, so that field must be set, to 0 for a new ring, before the
    // first call.
    ring_free(ring);
    ring.size = size;
    ring.read_pos.store(0, std::memory_order_relaxed);
    ring.write_pos.store(0, std::memory_order_relaxed);
    ring.storage = new (std::nothrow) uint8_t[size];
    if (ring.storage != nullptr) {
        ring.owns_storage = 1;
    }
    return ring.storage;
}

void ring_free(reply_ring& ring) {
    if (ring.owns_storage != 0) {
        delete[] ring.storage;
    }
    ring.storage = nullptr;
    ring.owns_storage = 0;
}

uint64_t ring_available(const reply_ring& ring) {
    return unread(ring.read_pos.load(std::memory_order_acquire),
                  ring.write_pos.load(std::memory_order_acquire), ring.size);
}

void ring_push(reply_ring& ring, const uint8_t* bytes, uint64_t n) {
    const uint64_t write_pos = ring.write_pos.load(std::memory_order_relaxed);
    const uint64_t read_pos = ring.read_pos.load(std::memory_order_acquire);
    // Only one 4-byte reply is ever outstanding, so this never drops anything in a run; if stray
    // data ever did pile up, losing new bytes is better than corrupting unread ones.
    const uint64_t room = ring.size - 1 - unread(read_pos, write_pos, ring.size);
    n = std::min(n, room);
    // A push past the end is split: with size 8, write_pos 6 and n 4, two bytes go to the end and
    // two to the start.
    const uint64_t first = std::min(n, ring.size - write_pos);
    std::memcpy(ring.storage + write_pos, bytes, first);
    std::memcpy(ring.storage, bytes + first, n - first);
    ring.write_pos.store((write_pos + n) % ring.size, std::memory_order_release);
}

void ring_pop_word(reply_ring& ring, uint8_t out[4]) {
    const uint64_t read_pos = ring.read_pos.load(std::memory_order_relaxed);
    for (uint64_t i = 0; i < 4; ++i) {
        out[i] = ring.storage[(read_pos + i) % ring.size];
    }
    // Published only after the copy, so the producer cannot reuse these four bytes while they are
    // being read.
    ring.read_pos.store((read_pos + 4) % ring.size, std::memory_order_release);
}

void ring_discard(reply_ring& ring) {
    // Bytes pushed after this load of write_pos stay unread.
    ring.read_pos.store(ring.write_pos.load(std::memory_order_acquire), std::memory_order_release);
}
