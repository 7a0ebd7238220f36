// Placing a unit ID into the bytes sent to one board.
#include "unit_ids/id_in_image.h"

#include <algorithm>
#include <cstring>

#include "platform/sha256.h"

result<void> check_id_fits(uint64_t offset, size_t size, uint64_t image_bytes) {
    // Comparing `size` with the room left after `offset`, instead of adding the two, keeps an
    // offset near 2^64 from wrapping round to a small sum that would seem to fit.
    if (offset < image_bytes && size <= image_bytes - offset) {
        return {};
    }
    const uint64_t last = offset + std::min<uint64_t>(size - 1, UINT64_MAX - offset);
    return failure{-2, "ERROR: The unit ID at bytes " + std::to_string(offset) + " to " +
                           std::to_string(last) + " does not fit in the " +
                           std::to_string(image_bytes) + "-byte image"};
}

bool chunk_holds_id(const unit_id& id, uint64_t chunk_offset, size_t length) {
    // Two half-open ranges overlap when each starts before the other ends. An ID of no bytes needs
    // its own test: at offset 10 it would otherwise count as held by a chunk covering bytes 0 to
    // 63.
    return !id.bytes.empty() && chunk_offset < id.offset + id.bytes.size() &&
           id.offset < chunk_offset + length;
}

void write_id_into_chunk(const unit_id& id, uint8_t* chunk, uint64_t chunk_offset, size_t length) {
    if (!chunk_holds_id(id, chunk_offset, length)) {
        return;
    }
    // An ID may straddle two chunks, and each call copies only its share. For 4 bytes at offset
    // 1022 and a chunk of 1024 bytes at 1024, `from` is 1024 and `to` is 1026, so the ID's bytes 2
    // and 3 land at the chunk's start.
    const uint64_t from = std::max(id.offset, chunk_offset);
    const uint64_t to = std::min(id.offset + id.bytes.size(), chunk_offset + length);
    std::memcpy(chunk + (from - chunk_offset), id.bytes.data() + (from - id.offset),
                static_cast<size_t>(to - from));
}

std::string sent_sha256(const unit_id& id, const uint8_t* image, uint64_t file_bytes) {
    sha256_hash hash;
    // The hash runs over three pieces, the image up to the ID, the ID and the image after it, so
    // the shared image need not be copied or changed.
    const uint64_t before = std::min(id.offset, file_bytes);
    hash.add(image, static_cast<size_t>(before));
    const uint64_t after = std::min(id.offset + id.bytes.size(), file_bytes);
    hash.add(id.bytes.data(), static_cast<size_t>(after - before));
    hash.add(image + after, static_cast<size_t>(file_bytes - after));
    return hash.hex();
}
