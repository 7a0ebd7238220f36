// The reply ring's operations and the release of a board connection.
#pragma once

#include <cstdint>

#include "board_link.h"

// Allocates `size` bytes of storage (releasing storage it allocated before) and empties the ring.
// Returns the storage, or null when the allocation failed.
uint8_t* ring_init(reply_ring& ring, uint64_t size);

uint64_t ring_available(const reply_ring& ring);

// Producer only. Bytes that would overwrite unread ones are dropped.
void ring_push(reply_ring& ring, const uint8_t* bytes, uint64_t n);

// Consumer only, with at least 4 bytes available.
void ring_pop_word(reply_ring& ring, uint8_t out[4]);

// Consumer only: drops every unread byte.
void ring_discard(reply_ring& ring);

// Closes the bridge (which stops the notification thread), then frees the scratch buffer and the
// ring storage. Safe on a record whose bridge never opened or whose buffers were never allocated.
void close_connection(board_connection& conn);
