// A board's own copies of the chunks that hold its ID, and the hash of what it is sent.
#include "unit_ids/board_image.h"

#include <algorithm>

#include "image/image_file.h"
#include "unit_ids/id_in_image.h"

board_image::board_image(const image_in_memory& image, const unit_id& id)
    : image_(image), chunk_count_((image.bytes.size() + CHUNK_SIZE - 1) / CHUNK_SIZE) {
    if (id.bytes.empty()) {
        return;
    }
    first_own_ = static_cast<size_t>(id.offset / CHUNK_SIZE);
    own_count_ =
        static_cast<size_t>((id.offset + id.bytes.size() - 1) / CHUNK_SIZE) - first_own_ + 1;
    const size_t from = first_own_ * CHUNK_SIZE;
    const size_t to = std::min(image.bytes.size(), (first_own_ + own_count_) * CHUNK_SIZE);
    own_.assign(image.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                image.bytes.begin() + static_cast<std::ptrdiff_t>(to));
    write_id_into_chunk(id, own_.data(), from, own_.size());
}

std::span<const uint8_t> board_image::chunk(size_t index) {
    if (is_own(index)) {
        id_taken_ = true;
    }
    hash_in_order(index);
    return {bytes_of(index), std::min(CHUNK_SIZE, image_.bytes.size() - index * CHUNK_SIZE)};
}

std::string board_image::sent_sha256() {
    if (own_count_ == 0) {
        // The very bytes of the file, whose hash was taken as they were read.
        return image_.sha256;
    }
    while (hashed_ < chunk_count_) {
        hash_in_order(hashed_);
    }
    if (sent_sha256_.empty()) {
        sent_sha256_ = hash_.hex();
    }
    return sent_sha256_;
}

void board_image::hash_in_order(size_t index) {
    if (own_count_ == 0 || index != hashed_) {
        return;
    }
    const size_t from = index * CHUNK_SIZE;
    // The zeros that complete the last word are sent, but are not the file's.
    const size_t length =
        static_cast<size_t>(std::min<uint64_t>(CHUNK_SIZE, image_.file_bytes - from));
    hash_.add(bytes_of(index), length);
    ++hashed_;
}

const uint8_t* board_image::bytes_of(size_t index) const {
    return is_own(index) ? own_.data() + (index - first_own_) * CHUNK_SIZE
                         : image_.bytes.data() + index * CHUNK_SIZE;
}
