// Reading a production log: its pieces into lines, its lines into records, the rest counted.
#include "shift_report/log_reading.h"

#include <utility>

#include "base/text_lines.h"
#include "platform/regular_file.h"
#include "shift_report/log_line.h"

log_reading read_log(const std::string& utf8_path, const std::optional<std::string>& batch,
                     std::vector<shift_record>& records) {
    log_reading reading;
    const size_t before = records.size();
    line_cutter lines(
        [&](std::string_view line) {
            std::optional<shift_record> record = shift_record_of(line);
            if (!record) {
                ++reading.skipped;
            } else if (!batch || record->batch == batch) {
                records.push_back(std::move(*record));
            }
        },
        LOG_LINE_LIMIT);
    reading.read = read_regular_file(
        utf8_path, [&lines](std::string_view piece) { lines.take(piece); }, reading.reason);
    if (!reading.read) {
        records.resize(before);
        return reading;
    }
    lines.finish();
    return reading;
}
