// Writing the production log's records.
#include "record/production_log.h"

#include <utility>

namespace {

std::string cannot_write(const std::string& path, const std::string& reason) {
    return "ERROR: Cannot write the log " + path + ": " + reason;
}

}  // namespace

production_log::production_log(std::string path, stop_token stop, std::string consequence,
                               std::unique_ptr<append_file> file)
    : path_(std::move(path)),
      stop_(std::move(stop)),
      consequence_(std::move(consequence)),
      file_(std::move(file)) {}

// The constructor is private, so a log comes from here. The file is opened first, and a failure
// returns before any object exists, so the log handed out already owns its open file.
result<std::unique_ptr<production_log>> production_log::open(const std::string& path,
                                                             stop_token stop,
                                                             std::string consequence) {
    result<std::unique_ptr<append_file>, failure_reason> file = append_file::open(path);
    if (!file) {
        return failure{-2, cannot_write(path, file.error().text)};
    }
    return std::unique_ptr<production_log>(
        new production_log(path, std::move(stop), std::move(consequence), std::move(file.value())));
}

result<void> production_log::record(const log_record& record) {
    const result<void, failure_reason> appended = file_->append(log_record_line(record), stop_);
    if (!appended) {
        // Nothing here clears the flag: one lost record keeps failed() true even when later
        // records are written.
        failed_.store(true);
        // The consequence is joined with no separator, so the caller's text must bring its own
        // leading space or punctuation.
        return failure{-1, cannot_write(path_, appended.error().text) + consequence_};
    }
    return {};
}
