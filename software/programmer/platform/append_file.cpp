// What both platforms do for each record: find the file that the path names, take its lock, write
// and flush.
#include "platform/append_file.h"

#include <chrono>
#include <utility>

#include "platform/shared_file.h"

append_file::append_file(std::string utf8_path, handle_ptr native)
    : path_(std::move(utf8_path)), handle_(std::move(native)) {}

result<std::unique_ptr<append_file>, failure_reason> append_file::open(
    const std::string& utf8_path) {
    result<handle_ptr, failure_reason> native = open_handle(utf8_path);
    if (!native) {
        return native.error();
    }
    return std::unique_ptr<append_file>(new append_file(utf8_path, std::move(native.value())));
}

result<void, failure_reason> append_file::append(std::string_view record, const stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + FILE_LOCK_PATIENCE;
    if (!lock_.take_turn(deadline)) {
        return failure_reason{lock_failure_text(lock_outcome::busy)};
    }
    result<void, failure_reason> written = open_at_path();
    bool held = false;
    if (written) {
        const lock_result locked = lock_.take_range(native_of(*handle_), stop, deadline);
        held = ended_as(locked, lock_outcome::held);
        // A file system without locks still gets the record at its end, only without taking
        // turns with other programs.
        if (held || ended_as(locked, lock_outcome::unsupported)) {
            written = write_record_at_end(native_of(*handle_), record, has_end(*handle_));
            if (written) {
                written = flush_to_disk(native_of(*handle_));
            }
        } else {
            written = failure_reason{lock_failure_text(locked)};
        }
    }
    if (held) {
        lock_.release(native_of(*handle_));
    } else {
        lock_.end_turn();
    }
    return written;
}

result<void, failure_reason> append_file::open_at_path() {
    // A log rotated or deleted by hand gets the record in a new file at its path, not in the old
    // one under its new name or none. The old one goes first, so that a deletion that waits for
    // its last handle on Windows is done before the path is created again.
    if (handle_ != nullptr && at_path(*handle_, path_)) {
        return {};
    }
    handle_.reset();
    result<handle_ptr, failure_reason> native = open_handle(path_);
    if (!native) {
        return native.error();
    }
    handle_ = std::move(native.value());
    return {};
}
