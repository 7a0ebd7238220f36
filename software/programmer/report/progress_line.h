// The one-line progress bar, redrawn in place while the image is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int PROGRESS_CELLS = 62;
// "Progress:  |", the closing '|' and " 100%": the line's columns beside its cells.
inline constexpr int PROGRESS_FRAME = 18;

// The bytes of one drawing for `sent` of `total` words, ending in a carriage return, with `cells`
// bar cells each drawn as `cell` (one column): 80 columns with the usual 62 cells while
// sent <= total, longer once an image that grew has overrun its announced size.
std::string progress_line(uint32_t sent, uint32_t total, std::string_view cell,
                          int cells = PROGRESS_CELLS);

// The drawing for a terminal `columns` wide: the usual line where it fits, else one with as many
// cells as leave the last column free, else the share alone.
std::string progress_line_within(uint32_t sent, uint32_t total, std::string_view cell, int columns);
