// SHA-256 through the platform's cryptography: the published test vectors, in any pieces.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

std::string hash_of(std::string_view text) {
    sha256_hash hash;
    hash.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return hash.hex();
}

TEST(Sha256, GivesTheKnownDigests) {
    struct {
        std::string_view text;
        std::string_view digest;
    } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the padding then needs a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hash_of(c.text), c.digest) << '"' << c.text << '"';
    }
}

TEST(Sha256, TakesAMillionBytesInUnevenPieces) {
    const std::string a(1'000'000, 'a');
    sha256_hash hash;
    size_t at = 0;
    // Pieces of 1 to 4099 bytes, so that they start and end anywhere in a 64-byte block.
    for (size_t piece = 1; at < a.size(); piece = piece * 7 % 4099 + 1) {
        const size_t length = std::min(piece, a.size() - at);
        hash.add(reinterpret_cast<const uint8_t*>(a.data() + at), length);
        at += length;
    }
    EXPECT_EQ(hash.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, TellsTheDigestSoFarAndGoesOn) {
    sha256_hash hash;
    hash.add(nullptr, 0);
    hash.add(reinterpret_cast<const uint8_t*>("a"), 1);
    EXPECT_EQ(hash.hex(), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
    hash.add(reinterpret_cast<const uint8_t*>("bc"), 2);
    EXPECT_EQ(hash.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
