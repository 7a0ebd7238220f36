// Reading the whole image once, in the chunks that a streamed run reads.
#include "image_memory.h"

#include "image.h"

bool read_image_into_memory(FILE* file, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint8_t chunk[CHUNK_SIZE];
    for (;;) {
        const int words = read_image_chunk(file, chunk);
        if (words < 0) {
            return false;
        }
        if (words == 0) {
            return true;
        }
        bytes.insert(bytes.end(), chunk, chunk + static_cast<size_t>(words) * 4);
    }
}
