// Writing the production log's records.
#include "record/production_log.h"

#include <chrono>
#include <utility>

#include "report/log_record.h"

namespace {

std::string cannot_write(const std::string& path, const std::string& reason) {
    return "ERROR: Cannot write the log " + path + ": " + reason;
}

}  // namespace

production_log::production_log(std::string path, log_context context, stop_token stop,
                               std::string consequence, std::unique_ptr<append_file> file)
    : path_(std::move(path)),
      context_(std::move(context)),
      stop_(std::move(stop)),
      consequence_(std::move(consequence)),
      file_(std::move(file)) {}

std::unique_ptr<production_log> production_log::open(const std::string& path, log_context context,
                                                     stop_token stop, std::string consequence,
                                                     std::string& message) {
    std::string reason;
    std::unique_ptr<append_file> file = append_file::open(path, reason);
    if (file == nullptr) {
        message = cannot_write(path, reason);
        return nullptr;
    }
    return std::unique_ptr<production_log>(new production_log(
        path, std::move(context), std::move(stop), std::move(consequence), std::move(file)));
}

std::string production_log::record(const board_label& board, const board_outcome& outcome,
                                   uint64_t counter) {
    log_record record;
    record.time = std::chrono::system_clock::now();
    record.serial = board.serial;
    record.location = board.location;
    record.slot = board.slot.value_or("");
    record.image = context_.image;
    record.bytes = context_.bytes;
    record.sha256 = context_.sha256;
    if (!outcome.interrupted) {
        record.status = outcome.status;
    }
    record.interrupted = outcome.interrupted;
    record.finish_confirmed = outcome.finish_confirmed;
    record.message = without_last_line_feed(outcome.failure);
    record.seconds = outcome.seconds;
    record.attempts = outcome.attempts;
    record.bootloader_version = outcome.bootloader_version;
    record.counter = counter;
    record.batch = context_.batch;
    record.version = context_.version;
    record.host = context_.host;
    const std::string reason = file_->append(log_record_line(record), stop_);
    if (!reason.empty() && !failed_.exchange(true)) {
        return cannot_write(path_, reason) + consequence_ + "\n";
    }
    return {};
}
