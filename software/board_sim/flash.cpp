// Writing the flash file.
#include "flash.h"

namespace board_sim {

Flash::~Flash() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::optional<std::string> Flash::open(const std::optional<std::string>& path) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        writing_ = false;
    }
    if (!path) {
        return std::nullopt;
    }
    file_ = std::fopen(path->c_str(), "wb");
    if (file_ == nullptr) {
        return "cannot write the flash file " + *path;
    }
    writing_ = true;
    return std::nullopt;
}

void Flash::append(std::span<const uint8_t> bytes) {
    if (!writing_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (file_ != nullptr && !bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        std::fflush(file_);
    }
}

}  // namespace board_sim
