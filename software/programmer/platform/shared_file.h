// A file that several programs read and append to, each record written under the file's lock
// (file_lock): the steps that the production log and the unit-ID journal share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/regular_file.h"
#include "result/result.h"

// Writes `record` with one write at the end of `file`, wherever others have taken it, a line feed
// first when `look_at_end` and the file's last byte is another, so that a record that a failed
// write cut short stays a line of its own. `file` is open for appending, and for reading when
// `look_at_end` (a device or a FIFO has no end to look at). Fails with the reason when not all of
// it went.
result<void, failure_reason> write_record_at_end(native_file file, std::string_view record,
                                                 bool look_at_end);

// Returns once the disk holds what was written to `file`, or with the reason it could not.
result<void, failure_reason> flush_to_disk(native_file file);

// Makes the name of a file just created at `utf8_path` outlast a power cut where the system
// leaves that to the program: on POSIX by flushing its folder, which is done at every opening,
// since whether this one created the file cannot be told. A folder that cannot be opened or
// flushed leaves the name to the file system; the journalling ones commit it with the file's
// first flush.
void keep_name_of(const std::string& utf8_path);

// A regular file open for reading and appending, for as long as the object lives.
class shared_file {
public:
    // Opens the file by its UTF-8 path, creating it when absent and keeping what it holds. Others
    // may read it and append to it meanwhile; on Windows it cannot be renamed or deleted while
    // open. Fails with the one-line reason when it cannot be opened, and with NOT_A_REGULAR_FILE
    // when it is no regular file.
    static result<std::unique_ptr<shared_file>, failure_reason> open(const std::string& utf8_path);

    ~shared_file();
    shared_file(const shared_file&) = delete;
    shared_file& operator=(const shared_file&) = delete;

    native_file native() const { return file_; }

    // The bytes from `offset`, up to the end or `most` of them, whichever comes first; or the
    // reason a read failed.
    result<std::string, failure_reason> read_from(uint64_t offset, size_t most) const;

private:
    explicit shared_file(native_file file) : file_(file) {}

    native_file file_;
};

// The platform's parts of write_record_at_end: `bytes` written at the file's end, all of them, or
// the reason they were not; and whether the file's last byte is anything but a line feed,
// false for an empty file and for one that cannot be read.
result<void, failure_reason> write_whole(native_file file, std::string_view bytes);
bool ends_without_line_feed(native_file file);
