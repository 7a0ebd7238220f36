// The one-line progress bar, redrawn in place while the image is sent.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int PROGRESS_CELLS = 62;

// The bytes of one drawing for `sent` of `total` words, in the bar cell that standard output draws,
// ending in a carriage return: 80 columns while sent <= total, longer once an image that grew has
// overrun its announced size.
std::string progress_line(uint32_t sent, uint32_t total);
