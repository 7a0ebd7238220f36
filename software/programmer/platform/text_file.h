// Small text files, read whole by their UTF-8 path.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The most that read_text_file takes. A file written by hand is far smaller; the limit keeps a
// device or a large file named by mistake from filling the memory.
inline constexpr size_t TEXT_FILE_LIMIT = size_t{1} << 20;
inline constexpr char TEXT_FILE_TOO_LARGE[] = "The file is larger than 1 MiB";

// Reads the whole file into `text`, its bytes unchanged. False when it cannot be opened or read,
// with the platform's one-line `reason`, or when it holds more than TEXT_FILE_LIMIT bytes, with
// TEXT_FILE_TOO_LARGE; `text` is then left as it was.
bool read_text_file(const std::string& utf8_path, std::string& text, std::string& reason);

// The loop both platforms share: `read_some` fills the buffer and gives the bytes it read, 0 at
// the file's end, or a negative number with `reason` set when reading failed.
bool read_in_pieces(const std::function<long long(char*, size_t, std::string&)>& read_some,
                    std::string& text, std::string& reason);
