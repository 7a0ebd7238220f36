// The record appended at a shared file's end, both platforms alike.
#include "platform/shared_file.h"

result<void, failure_reason> write_record_at_end(native_file file, std::string_view record,
                                                 bool look_at_end) {
    if (look_at_end && ends_without_line_feed(file)) {
        // One write for both, so that the line feed never comes alone.
        return write_whole(file, "\n" + std::string(record));
    }
    return write_whole(file, record);
}
