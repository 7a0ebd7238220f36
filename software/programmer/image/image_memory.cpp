// Reading the whole image once, in the chunks that a streamed run reads, hashing it meanwhile.
#include "image/image_memory.h"

#include <algorithm>
#include <cstring>

#include "image/image_file.h"
#include "platform/sha256.h"

image_reading read_image_into_memory(FILE* file, uint64_t size, image_in_memory& image) {
    image = {};
    // Rounding up to whole words covers the zeros too: 4098 bytes give 1025 words, so 4100 bytes
    // are reserved and the inserts below never reallocate.
    image.bytes.reserve(static_cast<size_t>(image_words(size)) * 4);
    sha256_hash hash;
    uint8_t chunk[CHUNK_SIZE];
    while (image.file_bytes < size) {
        const auto want =
            static_cast<size_t>(std::min<uint64_t>(CHUNK_SIZE, size - image.file_bytes));
        const long got = read_image_bytes(file, chunk, want);
        if (got < 0) {
            return image_reading::failed;
        }
        if (static_cast<size_t>(got) < want) {
            return image_reading::changed;
        }
        // Hashed before the zeros are added, so the hash covers the file's bytes alone.
        hash.add(chunk, want);
        image.file_bytes += want;
        // CHUNK_SIZE is a multiple of 4, so only the last chunk can need zeros.
        const size_t padded = (want + 3) / 4 * 4;
        std::memset(chunk + want, 0, padded - want);
        image.bytes.insert(image.bytes.end(), chunk, chunk + padded);
    }
    uint8_t beyond = 0;
    // One byte past `size` tells whether the file goes on.
    const long more = read_image_bytes(file, &beyond, 1);
    if (more != 0) {
        return more < 0 ? image_reading::failed : image_reading::changed;
    }
    image.sha256 = hash.hex();
    return image_reading::read;
}
