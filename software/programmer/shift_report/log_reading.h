// Production logs read into the shift report's records, line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shift_report/shift_record.h"

// The longest line that may hold a record; anything longer is passed over without being kept.
inline constexpr size_t LOG_LINE_LIMIT = size_t{1} << 20;

struct log_reading {
    bool read = false;
    std::string reason;    // why the log could not be read
    uint64_t skipped = 0;  // lines that hold no record
};

// Appends the log's records to `records` in their order, only those of `batch` when one is given.
// A log that cannot be read leaves `records` as they were.
log_reading read_log(const std::string& utf8_path, const std::optional<std::string>& batch,
                     std::vector<shift_record>& records);
