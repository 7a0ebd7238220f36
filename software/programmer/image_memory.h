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

// Reads `file` from where it stands to its end, chunk by chunk as a streamed run does, so that
// every board gets the very chunks one board would, and hashes its bytes as they are read. False
// when a read failed.
bool read_image_into_memory(FILE* file, image_in_memory& image);
