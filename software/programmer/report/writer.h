// Where an output form writes: the console in the program, a capture in its tests.
#pragma once

#include <functional>
#include <string_view>

#include "platform/console.h"

// Writes one text whole to one stream; texts of one call never mix with those of another.
using report_writer = std::function<void(out_stream, std::string_view)>;

// The writer that the program uses.
inline report_writer console_writer() {
    return [](out_stream stream, std::string_view text) { console_write(stream, text); };
}
