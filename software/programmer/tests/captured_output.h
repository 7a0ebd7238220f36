// A writer that keeps what an output form wrote, for tests that read it back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "report/writer.h"

struct captured_write {
    out_stream stream;
    std::string text;
};

class captured_output {
public:
    report_writer writer() {
        return [this](out_stream stream, std::string_view text) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                writes_.push_back({stream, std::string(text)});
            }
            written_.notify_all();
        };
    }

    // Whether `count` writes arrived within `limit`, for forms that write from a thread of their
    // own.
    bool wait_for_writes(size_t count,
                         std::chrono::seconds limit = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> hold(lock_);
        return written_.wait_for(hold, limit, [&] { return writes_.size() >= count; });
    }

    std::vector<captured_write> writes() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return writes_;
    }

    // Everything written to `stream`, in order.
    std::string on(out_stream stream) const {
        std::string text;
        for (const captured_write& w : writes()) {
            if (w.stream == stream) {
                text += w.text;
            }
        }
        return text;
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable written_;
    std::vector<captured_write> writes_;
};
