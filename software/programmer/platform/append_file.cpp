// What both platforms do for each record: find the file that the path names, take its lock, write
// and flush.
#include "platform/append_file.h"

#include <chrono>
#include <utility>

append_file::append_file(std::string utf8_path, handle_ptr native)
    : path_(std::move(utf8_path)), handle_(std::move(native)) {}

std::unique_ptr<append_file> append_file::open(const std::string& utf8_path, std::string& reason) {
    handle_ptr native = open_handle(utf8_path, reason);
    if (native == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<append_file>(new append_file(utf8_path, std::move(native)));
}

std::string append_file::append(std::string_view record, const stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + FILE_LOCK_PATIENCE;
    if (!lock_.take_turn(deadline)) {
        return lock_failure_text(lock_outcome::busy, {});
    }
    std::string reason = open_at_path();
    lock_outcome locked = lock_outcome::failed;
    if (reason.empty()) {
        locked = lock_.take_range(native_of(*handle_), stop, deadline, reason);
        // A file system without locks still gets the record at its end, only without taking
        // turns with other programs.
        if (locked == lock_outcome::held || locked == lock_outcome::unsupported) {
            reason = write_at_end(*handle_, record);
            if (reason.empty()) {
                reason = flush(*handle_);
            }
        } else {
            reason = lock_failure_text(locked, reason);
        }
    }
    if (locked == lock_outcome::held) {
        lock_.release(native_of(*handle_));
    } else {
        lock_.end_turn();
    }
    return reason;
}

std::string append_file::open_at_path() {
    // A log rotated or deleted by hand gets the record in a new file at its path, not in the old
    // one under its new name or none. The old one goes first, so that a deletion that waits for
    // its last handle on Windows is done before the path is created again.
    if (handle_ != nullptr && at_path(*handle_, path_)) {
        return {};
    }
    handle_.reset();
    std::string reason;
    handle_ = open_handle(path_, reason);
    return reason;
}
