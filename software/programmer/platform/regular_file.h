// Regular files read piece by piece by their UTF-8 path, such as production logs, which may grow
// far larger than a file worth reading whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "result/result.h"

// The reason for a path that names anything but a regular file.
inline constexpr char NOT_A_REGULAR_FILE[] = "Not a regular file";

// The size of the pieces read_regular_file hands on.
inline constexpr size_t REGULAR_FILE_PIECE = size_t{1} << 16;

// Hands the file's bytes to `take` in order, in pieces of at most REGULAR_FILE_PIECE bytes, and
// returns once it has handed the last. Anything but a regular file (a folder, a FIFO, a device)
// is not opened at all: it fails with NOT_A_REGULAR_FILE. It fails with the platform's one-line
// reason when the file cannot be opened or read; the pieces handed on by then stand.
result<void, failure_reason> read_regular_file(
    const std::string& utf8_path, const std::function<void(std::string_view piece)>& take);
