// Reading a production log: its pieces into lines, its lines into records, the rest counted.
#include "shift_report/log_reading.h"

#include <utility>

#include "base/text_lines.h"
#include "platform/regular_file.h"
#include "shift_report/log_line.h"

// Cuts the log into lines as its pieces arrive, appends the records of the wanted batch and counts
// the lines that hold none.
result<uint64_t> read_log(const std::string& utf8_path, const std::optional<std::string>& batch,
                          std::vector<shift_record>& records) {
    uint64_t skipped = 0;
    const size_t before = records.size();
    line_cutter lines(
        [&](std::string_view line) {
            std::optional<shift_record> record = shift_record_of(line);
            if (!record) {
                ++skipped;
            } else if (!batch || record->batch == batch) {
                records.push_back(std::move(*record));
            }
        },
        LOG_LINE_LIMIT);
    const result<void, failure_reason> read =
        read_regular_file(utf8_path, [&lines](std::string_view piece) { lines.take(piece); });
    if (!read) {
        // Drops what this log had added before the read failed; earlier logs' records stay.
        records.resize(before);
        return failure{-2, "ERROR: Cannot read the log " + utf8_path + ": " + read.error().text};
    }
    lines.finish();
    return skipped;
}
