// One board's view of the image held once in memory: the chunks that hold the board's unit ID
// are its own copies with the ID written in, every other chunk is the shared image's, so that a
// board costs a chunk or two of memory whatever the image's size and however many boards run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image_memory.h"
#include "platform/sha256.h"
#include "unit_ids/unit_id.h"

class board_image {
public:
    // `image` must outlive the view and stay as it is. The ID lies within the image file's own
    // bytes (check_id_fits); an ID without bytes leaves every chunk shared.
    board_image(const image_in_memory& image, const unit_id& id);

    board_image(const board_image&) = delete;
    board_image& operator=(const board_image&) = delete;

    // The chunks a run sends, CHUNK_SIZE bytes each, the last fewer.
    size_t chunk_count() const { return chunk_count_; }

    // Chunk `index` (below chunk_count()) as this board is sent it, its last word completed. The
    // bytes stay valid as long as the view. Taking the chunks in order from the first hashes
    // them as they go, so that a run that sends them all needs no pass of its own for the hash;
    // chunks taken again (another attempt) are not hashed again.
    std::span<const uint8_t> chunk(size_t index);

    // Whether a chunk that holds the ID was taken, in any attempt: from then on the board may hold
    // the ID.
    bool id_taken() const { return id_taken_; }

    // The SHA-256 of the image file's bytes as this board is sent them, its ID in place, before
    // the zeros that complete the last word, in lowercase hex; empty when the platform failed.
    // The chunks not yet hashed are hashed now.
    std::string sent_sha256();

private:
    bool is_own(size_t index) const {
        return index >= first_own_ && index - first_own_ < own_count_;
    }
    const uint8_t* bytes_of(size_t index) const;
    void hash_in_order(size_t index);

    const image_in_memory& image_;
    size_t chunk_count_ = 0;
    size_t first_own_ = 0;
    size_t own_count_ = 0;
    std::vector<uint8_t> own_;  // the board's own chunks, one after the other
    bool id_taken_ = false;
    size_t hashed_ = 0;  // the chunks hashed, in order from the first
    sha256_hash hash_;
    std::string sent_sha256_;  // once every chunk was hashed
};
