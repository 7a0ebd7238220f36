// The image read into memory once, for runs that send it to several boards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Reads `file` from where it stands to its end, chunk by chunk with each chunk's last word
// completed as a streamed run completes it, so that every board gets the very chunks one board
// would. False when a read failed.
bool read_image_into_memory(FILE* file, std::vector<uint8_t>& bytes);
