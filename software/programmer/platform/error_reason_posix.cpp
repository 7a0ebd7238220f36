// Failure reasons from errno.
#include "platform/error_reason.h"

#include <cerrno>
#include <system_error>

// Not strerror, whose text other threads may overwrite.
std::string last_error_reason() {
    return std::generic_category().message(errno);
}
