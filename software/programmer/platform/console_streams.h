// What both platforms' consoles share: the lock that keeps texts whole, and each stream's last
// failed write. For the console's own files only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"

std::FILE* file_of(out_stream stream);

// Writes `text` whole through the C library and flushes it; false when the stream refused.
bool write_file(std::FILE* file, std::string_view text);

// The platform's way of writing `text` to `stream`; called with the console lock held, after
// standard output was flushed for standard error.
bool write_stream(out_stream stream, std::string_view text);
