// The reading loop of small text files, bounded by the limit, on either platform.
#include "platform/text_file.h"

#include <utility>

std::string text_file_too_large(size_t limit) {
    return "The file is larger than " + std::to_string(limit >> 20) + " MiB";
}

bool read_in_pieces(const std::function<long long(char*, size_t, std::string&)>& read_some,
                    std::string& text, std::string& reason, size_t limit) {
    std::string content;
    char buffer[4096];
    for (;;) {
        const long long got = read_some(buffer, sizeof buffer, reason);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            text = std::move(content);
            return true;
        }
        if (content.size() + static_cast<size_t>(got) > limit) {
            reason = text_file_too_large(limit);
            return false;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
}
