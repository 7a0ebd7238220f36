// A file of records that several programs may append to at once, such as a production log, whose
// finished records outlast a crash or a power cut and go to whatever file its path names.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "board_link/stop.h"
#include "platform/file_lock.h"
#include "result/result.h"

class append_file {
public:
    // Opens the file by its UTF-8 path for appending, creating it when absent and keeping what it
    // holds. Other programs may read it, append to it, rename it and delete it meanwhile. Fails
    // with the platform's one-line reason when it cannot be opened.
    static result<std::unique_ptr<append_file>, failure_reason> open(const std::string& utf8_path);

    ~append_file() = default;
    append_file(const append_file&) = delete;
    append_file& operator=(const append_file&) = delete;

    // Writes the whole record in one write at the end of the file that the path names now: the
    // file open before is given up when it was renamed, deleted or replaced, and the path opened
    // again, created when absent. The write is made under the file's lock (file_lock), waited
    // for at most FILE_LOCK_PATIENCE or until `stop`, and starts with a line feed when the file
    // does not end in one, such as after a record that a failed write cut short. Returns once the
    // disk holds it, or with the reason it does not. Records appended from several threads never
    // mix.
    result<void, failure_reason> append(std::string_view record, const stop_token& stop = {});

private:
    struct handle;  // the platform's open file, and which file it is
    struct close_handle {
        void operator()(handle* native) const;
    };
    using handle_ptr = std::unique_ptr<handle, close_handle>;

    append_file(std::string utf8_path, handle_ptr native);

    // Gives up the file open when the path names another one now, or none, and opens the path
    // again, or fails with the reason. Under the turn.
    result<void, failure_reason> open_at_path();

    // The platform's part.
    static result<handle_ptr, failure_reason> open_handle(const std::string& utf8_path);
    // Whether the path still names the file that `native` holds open.
    static bool at_path(const handle& native, const std::string& utf8_path);
    static native_file native_of(const handle& native);
    // Whether the file has an end to look at for its last line feed: not a device or a FIFO.
    static bool has_end(const handle& native);

    std::string path_;
    file_lock lock_;     // its turn among the threads also keeps `handle_`
    handle_ptr handle_;  // null after an opening again failed
};
