// The reply ring: a single-producer single-consumer byte queue from the notification thread to
// the run, without a lock. Each position has one writer and is published with release ordering
// after the bytes it covers.
#pragma once

#include <atomic>
#include <cstdint>

struct reply_ring {
    std::atomic<uint64_t> read_pos;   // moved by the consumer only
    std::atomic<uint64_t> write_pos;  // moved by the producer only
    uint64_t size;
    uint8_t* storage;
    uint8_t owns_storage;
};

// Allocates `size` bytes of storage (releasing storage it allocated before) and empties the ring.
// Returns the storage, or null when the allocation failed.
uint8_t* ring_init(reply_ring& ring, uint64_t size);

// Releases the storage, if the ring owns it.
void ring_free(reply_ring& ring);

uint64_t ring_available(const reply_ring& ring);

// Producer only. Bytes that would overwrite unread ones are dropped.
void ring_push(reply_ring& ring, const uint8_t* bytes, uint64_t n);

// Consumer only, with at least 4 bytes available.
void ring_pop_word(reply_ring& ring, uint8_t out[4]);

// Consumer only: drops every unread byte.
void ring_discard(reply_ring& ring);
