// Reading the whole image once, in the chunks that a streamed run reads, hashing it meanwhile.
#include "image_memory.h"

#include "image.h"
#include "platform/sha256.h"

bool read_image_into_memory(FILE* file, image_in_memory& image) {
    image = {};
    sha256_hash hash;
    uint8_t chunk[CHUNK_SIZE];
    for (;;) {
        size_t taken = 0;
        const int words = read_image_chunk(file, chunk, taken);
        if (words < 0) {
            return false;
        }
        if (words == 0) {
            image.sha256 = hash.hex();
            return true;
        }
        hash.add(chunk, taken);
        image.file_bytes += taken;
        image.bytes.insert(image.bytes.end(), chunk, chunk + static_cast<size_t>(words) * 4);
    }
}
