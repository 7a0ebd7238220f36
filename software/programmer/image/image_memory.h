// The image read into memory once, for runs that send it to several boards, again to a board
// that is retried, or that must know its hash before any board is touched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct image_in_memory {
    // The chunks a streamed run reads, each with its last word completed, one after the other.
    std::vector<uint8_t> bytes;
    uint64_t file_bytes = 0;  // the bytes read from the file, before the completion
    std::string sha256;       // of those, in lowercase hex; empty when the platform failed
};

enum class image_reading { read, failed, changed };

// Reads exactly `size` bytes of `file` from where it stands, the size measured before, in the
// chunks that a streamed run reads, so that every board gets the very chunks one board would,
// and hashes them as they are read: the hash and the count then cover exactly what is sent.
// `changed` when the file ended before `size` bytes or goes on after them (a copy still being
// written), `failed` when a read failed. Holds no more than `size` bytes (at most MAX_IMAGE_SIZE,
// as the run checked) and the zeros that complete the last word.
image_reading read_image_into_memory(FILE* file, uint64_t size, image_in_memory& image);
