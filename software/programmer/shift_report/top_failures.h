// The failures that came most often in a shift, and the sockets they came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shift_report/shift_record.h"

struct socket_count {
    socket_key socket;
    uint64_t count = 0;
};

struct failure_count {
    std::string message;  // the first line of the failure
    uint64_t count = 0;
    std::vector<socket_count> sockets;  // in the order the failure first came from each
};

// The `most` messages of the failed runs that came most often, the most frequent first, those of
// one count in the order they first came in the records.
std::vector<failure_count> top_failures(const std::vector<shift_record>& records, size_t most);
