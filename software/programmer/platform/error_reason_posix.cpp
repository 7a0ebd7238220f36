// Failure reasons from errno.
#include "platform/error_reason.h"

#include <cerrno>
#include <cstring>

std::string last_error_reason() {
    return std::strerror(errno);
}
