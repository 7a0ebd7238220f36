// The console's lock and its record of failed writes, the same on every platform.
#include "platform/console_streams.h"

#include <cerrno>
#include <mutex>
#include <system_error>

namespace {

// The error number of each stream's last failed write, guarded by the console lock.
int failures[2] = {0, 0};

int& failure_of(out_stream stream) {
    return failures[stream == out_stream::output ? 0 : 1];
}

// Held around every write, so that texts of several boards never mix within a line.
std::mutex& console_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::FILE* file_of(out_stream stream) {
    return stream == out_stream::output ? stdout : stderr;
}

bool write_file(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

bool console_write(out_stream stream, std::string_view text) {
    const std::lock_guard<std::mutex> hold(console_lock());
    if (stream == out_stream::error) {
        std::fflush(stdout);
    }
    errno = 0;
    const bool written = write_stream(stream, text);
    if (!written) {
        failure_of(stream) = errno != 0 ? errno : EIO;
        std::clearerr(file_of(stream));
    }
    return written;
}

std::string console_failure(out_stream stream) {
    const std::lock_guard<std::mutex> hold(console_lock());
    return std::generic_category().message(failure_of(stream));
}
