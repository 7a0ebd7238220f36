// Reading a production log: its pieces into lines, its lines into records, the rest counted.
#include "shift_report/log_reading.h"

#include <utility>

#include "platform/regular_file.h"
#include "shift_report/log_line.h"

log_lines::log_lines(std::function<void(std::string_view line)> on_line)
    : on_line_(std::move(on_line)) {}

void log_lines::take(std::string_view piece) {
    while (!piece.empty()) {
        const size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        // A line whole within the piece needs no copy.
        if (partial_.empty() && !overlong_ && end != std::string_view::npos) {
            on_line_(part.ends_with('\r') ? part.substr(0, part.size() - 1) : part);
        } else {
            if (!overlong_ && partial_.size() + part.size() > LOG_LINE_LIMIT) {
                overlong_ = true;
                partial_.clear();
            }
            if (!overlong_) {
                partial_.append(part);
            }
            if (end != std::string_view::npos) {
                end_line();
            }
        }
        piece.remove_prefix(end == std::string_view::npos ? piece.size() : end + 1);
    }
}

void log_lines::finish() {
    if (!partial_.empty() || overlong_) {
        end_line();
    }
}

void log_lines::end_line() {
    std::string_view line = partial_;
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    on_line_(overlong_ ? std::string_view() : line);
    partial_.clear();
    overlong_ = false;
}

log_reading read_log(const std::string& utf8_path, const std::optional<std::string>& batch,
                     std::vector<shift_record>& records) {
    log_reading reading;
    const size_t before = records.size();
    log_lines lines([&](std::string_view line) {
        std::optional<shift_record> record = shift_record_of(line);
        if (!record) {
            ++reading.skipped;
        } else if (!batch || record->batch == batch) {
            records.push_back(std::move(*record));
        }
    });
    reading.read = read_regular_file(
        utf8_path, [&lines](std::string_view piece) { lines.take(piece); }, reading.reason);
    if (!reading.read) {
        records.resize(before);
        return reading;
    }
    lines.finish();
    return reading;
}
