// The reading loop of small text files, bounded by the limit, on either platform.
#include "platform/text_file.h"

// Gathers a file through the caller's reader until that gives 0 bytes, or refuses it past the
// limit; the shift drops any fraction, so 1048576 reads as 1.
std::string text_file_too_large(size_t limit) {
    return "The file is larger than " + std::to_string(limit >> 20) + " MiB";
}

result<std::string, failure_reason> read_in_pieces(
    const std::function<result<size_t, failure_reason>(char*, size_t)>& read_some, size_t limit) {
    std::string content;
    char buffer[4096];
    for (;;) {
        const result<size_t, failure_reason> got = read_some(buffer, sizeof buffer);
        if (!got) {
            return got.error();
        }
        if (got.value() == 0) {
            return content;
        }
        // Tested before the append, so content never outgrows the limit; exactly `limit` bytes
        // still pass.
        if (content.size() + got.value() > limit) {
            return failure_reason{text_file_too_large(limit)};
        }
        content.append(buffer, got.value());
    }
}
