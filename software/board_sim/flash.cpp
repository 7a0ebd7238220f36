// Writing the flash file.
#include "flash.h"

#include <cstdio>

namespace board_sim {

// Keeps the path rather than an open file: open() truncates the file once to prove it writable,
// and append() reopens it for each chunk. A failed open() leaves no file selected, so later
// appends do nothing.
std::optional<std::string> Flash::open(const std::optional<std::string>& path) {
    std::lock_guard lock(mutex_);
    path_.reset();
    writing_ = false;
    if (!path) {
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path->c_str(), "wb");
    if (file == nullptr || std::fclose(file) != 0) {
        return "cannot write the flash file " + *path;
    }
    path_ = path;
    writing_ = true;
    return std::nullopt;
}

void Flash::append(std::span<const uint8_t> bytes) {
    if (!writing_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Looks again under the lock, because open() may have dropped the path since the unlocked
    // check.
    if (!path_ || bytes.empty()) {
        return;
    }
    std::FILE* file = std::fopen(path_->c_str(), "ab");
    if (file == nullptr) {
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace board_sim
