// Buffered trace writing: lines are cheap, flushing happens only at a few well-defined moments.
#include "trace.h"

#include <chrono>

#include "clock.h"

namespace board_sim {

namespace {

// Large enough that a whole programming run's lines rarely reach the disk before FT_Close.
constexpr size_t kBufferBytes = size_t{1} << 20;

}  // namespace

std::optional<std::string> Trace::open(const std::optional<std::string>& path) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        on_ = false;
    }
    if (!path) {
        return std::nullopt;
    }
    file_ = std::fopen(path->c_str(), "wb");
    if (file_ == nullptr) {
        return "cannot write the trace file " + *path;
    }
    buffer_.resize(kBufferBytes);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    on_ = true;
    return std::nullopt;
}

void Trace::event(std::string_view text) {
    if (!on()) {
        return;
    }
    std::lock_guard lock(mutex_);
    write_locked(text);
}

void Trace::call(std::string_view name, std::string_view arguments, uint32_t status) {
    if (!on()) {
        return;
    }
    std::string text(name);
    if (!arguments.empty()) {
        text += ' ';
        text += arguments;
    }
    text += " -> ";
    text += std::to_string(status);
    std::lock_guard lock(mutex_);
    write_locked(text);
}

void Trace::error(std::string_view reason) {
    std::lock_guard lock(mutex_);
    write_locked("board error " + std::string(reason));
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

void Trace::flush() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

void Trace::flush_if_free() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && file_ != nullptr) {
        std::fflush(file_);
    }
}

void Trace::write_locked(std::string_view text) {
    if (file_ == nullptr) {
        return;
    }
    // Taken under the lock so that the file's times never go backwards.
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    std::string line = std::to_string(micros.count());
    line += ' ';
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file_);
}

}  // namespace board_sim
