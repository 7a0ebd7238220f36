// The production record: after each board's run, one line of JSON appended to the log file,
// which says which image went into which board, when, where and with what result.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "board_link/stop.h"
#include "platform/append_file.h"
#include "report/board_label.h"
#include "report/board_outcome.h"
#include "report/log_record.h"
#include "result/result.h"

class production_log {
public:
    // Opens `path` for appending; when it cannot be opened, a failure of status -2: "ERROR: Cannot
    // write the log PATH: <reason>". `stop` ends a wait for the log's lock; `consequence` follows
    // the reason in the message of a record that cannot be written.
    static result<std::unique_ptr<production_log>> open(const std::string& path, stop_token stop,
                                                        std::string consequence);

    // Appends a board run's record to the file at the path now, flushed to the disk before it
    // returns. From any thread. A record is not written when the
    // log's lock was held by another program all the time it was waited for. A record that could
    // not be written fails with status -1: "ERROR: Cannot write the log PATH:
    // <reason><consequence>".
    result<void> record(const log_record& record);

    // Whether a record could not be written.
    bool failed() const { return failed_.load(); }

private:
    production_log(std::string path, stop_token stop, std::string consequence,
                   std::unique_ptr<append_file> file);

    std::string path_;
    stop_token stop_;
    std::string consequence_;
    std::unique_ptr<append_file> file_;
    std::atomic<bool> failed_{false};
};
