// The reason the platform gives for an error code, to compare with what a file call reported.
#pragma once

#include <cerrno>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/error_reason.h"

#ifdef _WIN32
inline constexpr int NO_SUCH_FILE = ERROR_FILE_NOT_FOUND;
inline constexpr int NO_SUCH_FOLDER = ERROR_PATH_NOT_FOUND;
inline constexpr int IS_A_FOLDER = ERROR_ACCESS_DENIED;
#else
inline constexpr int NO_SUCH_FILE = ENOENT;
inline constexpr int NO_SUCH_FOLDER = ENOENT;
inline constexpr int IS_A_FOLDER = EISDIR;
#endif

// `code` is an errno value on POSIX and a GetLastError value on Windows.
inline std::string reason_of(int code) {
#ifdef _WIN32
    SetLastError(static_cast<DWORD>(code));
#else
    errno = code;
#endif
    return last_error_reason();
}
