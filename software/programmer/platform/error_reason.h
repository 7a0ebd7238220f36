// Why a system call failed, as one line of text for a message.
#pragma once

#include <string>

// The reason for the failure of the system call just made on this thread, in UTF-8: strerror's
// text for errno on POSIX; on Windows FormatMessageW's text for GetLastError, on one line and
// without its closing period.
std::string last_error_reason();
