// The name of the computer the program runs on, for records that say where they were made.
#pragma once

#include <string>

// This computer's host name in UTF-8, empty when the platform cannot tell it.
std::string host_name();
