// A board's view of the shared image: its own chunks hold its ID, the others are the image's
// own bytes, and the hash of what it is sent holds however the run took the chunks.
#include "unit_ids/board_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/sha256.h"

namespace {

// The image as read_image_into_memory holds it: the file's bytes, the last word completed.
image_in_memory image_of(size_t file_bytes) {
    image_in_memory image;
    image.file_bytes = file_bytes;
    for (size_t at = 0; at < file_bytes; ++at) {
        image.bytes.push_back(static_cast<uint8_t>(at * 7 + at / 251));
    }
    sha256_hash hash;
    hash.add(image.bytes.data(), image.bytes.size());
    image.sha256 = hash.hex();
    image.bytes.resize((file_bytes + 3) / 4 * 4);
    return image;
}

unit_id id_at(uint64_t offset, size_t size) {
    unit_id id;
    id.offset = offset;
    for (size_t at = 0; at < size; ++at) {
        id.bytes.push_back(static_cast<uint8_t>(0xA0 + at));
    }
    return id;
}

std::string hash_of(const std::vector<uint8_t>& bytes, size_t length) {
    sha256_hash hash;
    hash.add(bytes.data(), length);
    return hash.hex();
}

bool points_into(std::span<const uint8_t> chunk, const std::vector<uint8_t>& bytes) {
    return chunk.data() >= bytes.data() &&
           chunk.data() + chunk.size() <= bytes.data() + bytes.size();
}

TEST(BoardImage, SendsTheImageWithItsIdFromCopiesOfTheChunksThatHoldIt) {
    const struct {
        size_t file_bytes;
        uint64_t offset;
        size_t size;  // 0: no unit IDs
        std::vector<size_t> own;
    } cases[] = {
        {3 * CHUNK_SIZE + 102, 0, 4, {0}},
        {3 * CHUNK_SIZE + 102, CHUNK_SIZE - 4, 4, {0}},
        {3 * CHUNK_SIZE + 102, CHUNK_SIZE - 3, 6, {0, 1}},
        {3 * CHUNK_SIZE + 102, 2 * CHUNK_SIZE, 64, {2}},
        // The last chunk, its completion left as zeros behind the ID.
        {3 * CHUNK_SIZE + 102, 3 * CHUNK_SIZE + 94, 8, {3}},
        {3 * CHUNK_SIZE, 3 * CHUNK_SIZE - 8, 8, {2}},
        {10, 0, 10, {0}},
        {3 * CHUNK_SIZE + 102, 100, 0, {}},
    };
    for (const auto& c : cases) {
        const image_in_memory image = image_of(c.file_bytes);
        const std::vector<uint8_t> before = image.bytes;
        const unit_id id = id_at(c.offset, c.size);
        board_image view(image, id);

        std::vector<uint8_t> expected = image.bytes;
        std::copy(id.bytes.begin(), id.bytes.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
        std::vector<uint8_t> sent;
        std::vector<size_t> own;
        bool taken_before = false;
        ASSERT_EQ(view.chunk_count(), (image.bytes.size() + CHUNK_SIZE - 1) / CHUNK_SIZE);
        for (size_t index = 0; index < view.chunk_count(); ++index) {
            taken_before = view.id_taken();
            const std::span<const uint8_t> chunk = view.chunk(index);
            if (!points_into(chunk, image.bytes)) {
                own.push_back(index);
            }
            if (!own.empty() && own.front() == index) {
                EXPECT_FALSE(taken_before) << c.offset << ": taken before its chunk";
            }
            sent.insert(sent.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(own, c.own) << c.offset;
        EXPECT_EQ(view.id_taken(), c.size != 0) << c.offset;
        EXPECT_TRUE(sent == expected) << c.offset;
        EXPECT_TRUE(image.bytes == before) << c.offset << ": the shared image was changed";
        EXPECT_EQ(view.sent_sha256(), hash_of(expected, c.file_bytes)) << c.offset;
    }
}

// However a run takes the chunks (in full, cut short, again after a failed attempt, or none), the
// hash is that of the whole image as this board is sent it.
TEST(BoardImage, HashesTheBytesAsSentHoweverTheChunksWereTaken) {
    const image_in_memory image = image_of(5 * CHUNK_SIZE + 6);
    const unit_id id = id_at(2 * CHUNK_SIZE + 10, 6);
    std::vector<uint8_t> expected = image.bytes;
    std::copy(id.bytes.begin(), id.bytes.end(), expected.begin() + 2 * CHUNK_SIZE + 10);
    const std::string sent_hash = hash_of(expected, image.file_bytes);

    const std::vector<std::vector<size_t>> runs = {
        {},
        {0, 1},
        {0, 1, 2, 3, 4, 5},
        {0, 1, 2, 3, 0, 1, 2, 3, 4, 5},
        {0, 1, 2, 0, 1, 2, 3, 4, 5, 0},
    };
    for (const std::vector<size_t>& run : runs) {
        board_image view(image, id);
        bool id_chunk_taken = false;
        for (const size_t index : run) {
            view.chunk(index);
            id_chunk_taken = id_chunk_taken || index == 2;
            EXPECT_EQ(view.id_taken(), id_chunk_taken);
        }
        EXPECT_EQ(view.sent_sha256(), sent_hash) << run.size();
        EXPECT_EQ(view.sent_sha256(), sent_hash) << "asked again";
    }
}

}  // namespace
