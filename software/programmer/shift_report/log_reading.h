// Production logs read into the shift report's records, line by line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"
#include "shift_report/shift_record.h"

// The longest line that may hold a record; anything longer is passed over without being kept.
inline constexpr size_t LOG_LINE_LIMIT = size_t{1} << 20;

// Appends the log's records to `records` in their order, only those of `batch` when one is given,
// and gives back how many of its lines hold no record. A log that cannot be read fails with status
// -2, "ERROR: Cannot read the log PATH: <reason>", and leaves `records` as they were.
result<uint64_t> read_log(const std::string& utf8_path, const std::optional<std::string>& batch,
                          std::vector<shift_record>& records);
