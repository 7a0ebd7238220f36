// The image file, read in chunks of whole 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

inline constexpr uint64_t MAX_IMAGE_SIZE = 0x250000;
inline constexpr size_t CHUNK_SIZE = 4096;

struct file_closer {
    void operator()(FILE* file) const { std::fclose(file); }
};
// An open image file, closed when it goes.
using image_file = std::unique_ptr<FILE, file_closer>;

// Opens a regular file read-only in binary mode, by its UTF-8 path; null when that is not possible
// or the path names anything else (a folder, a FIFO, a device), which is then not opened at all.
image_file open_image_file(const char* path);

// The file's length in bytes; false when the seek to its end failed.
bool image_length(FILE* file, uint64_t& size);

// Reads up to `n` bytes, fewer only at the end of the file. Returns the count read, -1 when a
// read failed.
long read_image_bytes(FILE* file, uint8_t* buffer, size_t n);

// Back to the start of the file; false on failure.
bool rewind_image(FILE* file);

// The size in 32-bit words, the last one possibly incomplete.
uint32_t image_words(uint64_t size);

// Reads the next chunk of up to CHUNK_SIZE bytes into `buffer` and completes its last word.
// Returns the number of words in the chunk, 0 at the end of the image, -1 when a read failed.
int read_image_chunk(FILE* file, uint8_t* buffer);

// As above, telling how many of the chunk's bytes came from the file, the completion aside.
int read_image_chunk(FILE* file, uint8_t* buffer, size_t& file_bytes);

// Where a run's chunks come from: the image file, read as the run goes, or the whole image read
// into memory before, completed to whole words (each board of a run keeps its own position).
struct image_source {
    image_file file;  // read from here when set, and closed after the last chunk
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t offset = 0;
    // When set, chunk `index` of the image in memory as this board is sent it, its own unit ID
    // written in, instead of the shared bytes.
    std::function<const uint8_t*(size_t index)> chunk_at{};
};

// As read_image_chunk, from either kind of source.
int read_source_chunk(image_source& source, uint8_t* buffer);

// Back to the first chunk, for another attempt; only an image in memory can go back.
bool rewind_source(image_source& source);

// Completes the last word of a chunk holding `count` bytes, `tail` pointing just behind them, with
// bytes from the file or, at its end, zeros. Returns the chunk's word count, -1 when a read failed.
// `file_bytes`, when given, is set to the bytes the chunk then holds from the file.
int read_padded_words(FILE* file, size_t count, uint8_t* tail, size_t* file_bytes = nullptr);
