// Small text files, read whole by their UTF-8 path.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result/result.h"

// The most that read_text_file takes. A file written by hand is far smaller; the limit keeps a
// device or a large file named by mistake from filling the memory.
inline constexpr size_t TEXT_FILE_LIMIT = size_t{1} << 20;
inline constexpr char TEXT_FILE_TOO_LARGE[] = "The file is larger than 1 MiB";

// The reason for a file larger than `limit`, a whole number of MiB: "The file is larger than N
// MiB", TEXT_FILE_TOO_LARGE for TEXT_FILE_LIMIT.
std::string text_file_too_large(size_t limit);

// The whole file, its bytes unchanged. Fails with the platform's one-line reason when it cannot be
// opened or read, and with text_file_too_large when it holds more than `limit` bytes. A larger
// limit is for files that a program wrote, such as a list of a hundred thousand IDs.
result<std::string, failure_reason> read_text_file(const std::string& utf8_path,
                                                   size_t limit = TEXT_FILE_LIMIT);

// The loop both platforms share: `read_some` fills the buffer and gives the number of bytes it
// read, 0 at the file's end, or the reason reading failed.
result<std::string, failure_reason> read_in_pieces(
    const std::function<result<size_t, failure_reason>(char*, size_t)>& read_some, size_t limit);
