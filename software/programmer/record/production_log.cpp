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

result<std::unique_ptr<production_log>> production_log::open(const std::string& path,
                                                             stop_token stop,
                                                             std::string consequence) {
    std::string reason;
    std::unique_ptr<append_file> file = append_file::open(path, reason);
    if (file == nullptr) {
        return failure{-2, cannot_write(path, reason)};
    }
    return std::unique_ptr<production_log>(
        new production_log(path, std::move(stop), std::move(consequence), std::move(file)));
}

result<void> production_log::record(const log_record& record) {
    const std::string reason = file_->append(log_record_line(record), stop_);
    if (!reason.empty()) {
        failed_.store(true);
        return failure{-1, cannot_write(path_, reason) + consequence_};
    }
    return {};
}
