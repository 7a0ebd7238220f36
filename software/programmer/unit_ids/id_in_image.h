// A unit ID in the image that a board's run sends: the check that it fits, and its bytes written
// into the chunks that hold them, the image itself being shared by every board and left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "result/result.h"
#include "unit_ids/unit_id.h"

// Fails with status -2 and "ERROR: The unit ID at bytes X to Y does not fit in the N-byte image"
// unless each of the `size` bytes from `offset` is a byte of the image file, whose length is
// `image_bytes`. The zero bytes that complete the last word are not part of it: the image's own
// bytes are the place its maker set aside for the ID, what lies beyond them no board keeps as
// the image's, and the hash of the bytes as sent, taken before that completion, would leave part
// of the ID out.
result<void> check_id_fits(uint64_t offset, size_t size, uint64_t image_bytes);

// Whether the chunk of `length` bytes at `chunk_offset` in the image holds a byte of the ID: once
// such a chunk has gone to the board, the board may hold the ID.
bool chunk_holds_id(const unit_id& id, uint64_t chunk_offset, size_t length);

// Writes the ID's bytes that fall within the chunk into `chunk`, a board's own copy of the
// image's `length` bytes at `chunk_offset`; a chunk that holds none is left as it is.
void write_id_into_chunk(const unit_id& id, uint8_t* chunk, uint64_t chunk_offset, size_t length);

// The SHA-256 of the `file_bytes` bytes of the image file at `image` as a board is sent them, the
// ID in place, in lowercase hex; empty when the platform failed.
std::string sent_sha256(const unit_id& id, const uint8_t* image, uint64_t file_bytes);
