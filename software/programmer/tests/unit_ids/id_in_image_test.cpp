// A unit ID in the image: whether it fits, the chunks that hold it, and the hash of what is sent.
#include "unit_ids/id_in_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/sha256.h"

namespace {

// An ID fits when offset + size is at most the image's own length: 5000 + 4 fits in 5004 bytes,
// 4999 + 4 does not fit in 5002.
TEST(IdInImage, FitsOnlyWithinTheImageFilesOwnBytes) {
    const struct {
        uint64_t offset;
        size_t size;
        uint64_t image_bytes;
        // The second byte named is the last one of the ID, so 4 bytes at 4999 end at 5002. At
        // UINT64_MAX the sum with 8 would wrap to 7 and seem to fit in 100 bytes; it has to be
        // refused, and the end shown stays at UINT64_MAX.
        std::string message;  // empty when it fits
    } cases[] = {
        {0, 4, 4, ""},
        {0x3FF00, 4, 0x40000, ""},
        {5000, 4, 5004, ""},
        {0, 64, 64, ""},
        // 5002 bytes are sent as 5004, but the last two are the completion, not the image's.
        {4998, 4, 5002, ""},
        {4999, 4, 5002,
         "ERROR: The unit ID at bytes 4999 to 5002 does not fit in the 5002-byte image"},
        {5000, 4, 5002,
         "ERROR: The unit ID at bytes 5000 to 5003 does not fit in the 5002-byte image"},
        {0x3FF00, 6, 0x3FF05,
         "ERROR: The unit ID at bytes 261888 to 261893 does not fit in the 261893-byte image"},
        {0, 1, 0, "ERROR: The unit ID at bytes 0 to 0 does not fit in the 0-byte image"},
        {UINT64_MAX, 8, 100,
         "ERROR: The unit ID at bytes 18446744073709551615 to 18446744073709551615 does not fit "
         "in the 100-byte image"},
    };
    for (const auto& c : cases) {
        const result<void> fits = check_id_fits(c.offset, c.size, c.image_bytes);
        EXPECT_EQ(!fits.ok(), !c.message.empty()) << c.offset;
        if (!fits) {
            EXPECT_EQ(fits.error().status, -2);
            EXPECT_EQ(fits.error().message, c.message);
        }
    }
}

// The image chunk by chunk as a board's run sends it, each chunk its own copy with the ID put in.
std::vector<uint8_t> as_sent(const std::vector<uint8_t>& image, const unit_id& id,
                             std::vector<size_t>& chunks_with_id) {
    std::vector<uint8_t> sent;
    for (size_t at = 0; at < image.size(); at += CHUNK_SIZE) {
        // The last chunk may be shorter: an image of three chunks and 100 bytes ends with one of
        // 100.
        const size_t length = std::min(CHUNK_SIZE, image.size() - at);
        std::vector<uint8_t> chunk(image.begin() + static_cast<ptrdiff_t>(at),
                                   image.begin() + static_cast<ptrdiff_t>(at + length));
        if (chunk_holds_id(id, at, length)) {
            chunks_with_id.push_back(at / CHUNK_SIZE);
        }
        // Called for each chunk, also those that chunk_holds_id denies, which it has to leave
        // unchanged.
        write_id_into_chunk(id, chunk.data(), at, length);
        sent.insert(sent.end(), chunk.begin(), chunk.end());
    }
    return sent;
}

TEST(IdInImage, GoesIntoTheChunksThatHoldItAlone) {
    std::vector<uint8_t> image(3 * CHUNK_SIZE + 100);
    for (size_t at = 0; at < image.size(); ++at) {
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and a byte
        // that is moved or overwritten stands out from its neighbours.
        image[at] = static_cast<uint8_t>(at * 7);
    }
    const struct {
        uint64_t offset;
        size_t size;
        // At CHUNK_SIZE - 3, six bytes put three at the end of chunk 0 and three at the start of
        // chunk 1. The last row ends exactly with the image, 36 + 64 being the 100 bytes of the
        // short chunk.
        std::vector<size_t> chunks;
    } cases[] = {
        {0, 4, {0}},           {CHUNK_SIZE - 4, 4, {0}},       {CHUNK_SIZE - 3, 6, {0, 1}},
        {CHUNK_SIZE, 64, {1}}, {3 * CHUNK_SIZE + 36, 64, {3}},
    };
    for (const auto& c : cases) {
        unit_id id;
        id.offset = c.offset;
        for (size_t at = 0; at < c.size; ++at) {
            // Each byte of the ID differs, so a wrong order or a wrong split between two chunks
            // shows.
            id.bytes.push_back(static_cast<uint8_t>(0xA0 + at));
        }
        std::vector<size_t> chunks;
        const std::vector<uint8_t> sent = as_sent(image, id, chunks);
        EXPECT_EQ(chunks, c.chunks) << c.offset;
        std::vector<uint8_t> expected = image;
        std::copy(id.bytes.begin(), id.bytes.end(),
                  expected.begin() + static_cast<ptrdiff_t>(c.offset));
        // Compared within EXPECT_TRUE, so a failure prints the offset and not both images byte by
        // byte.
        EXPECT_TRUE(sent == expected) << c.offset;

        sha256_hash hash;
        hash.add(expected.data(), expected.size());
        // sent_sha256 gets the image without the ID and has to give the hash of the image with the
        // ID in place, which is what the board receives.
        EXPECT_EQ(sent_sha256(id, image.data(), image.size()), hash.hex()) << c.offset;
    }
}

}  // namespace
