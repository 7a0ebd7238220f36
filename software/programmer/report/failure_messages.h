// The three diagnostic messages that name where in the program a failure was detected.
#pragma once

#include <string>

#include "d3xx/d3xx.h"

// "<file>:<line>:main(): status(0x20) \t!= FT_OK\n": the failing status in lowercase hex.
std::string status_check_message(const char* file, int line, FT_STATUS status);

// "<file>:<line>:main():  NULL expression \tencountered \n".
std::string null_check_message(const char* file, int line);

// Three lines, the last ending in the support address without a line feed.
std::string register_error_message(const char* file, int line, const char* support_email);
