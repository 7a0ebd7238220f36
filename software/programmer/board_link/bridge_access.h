// Listing, opening and closing bridges go one at a time in the process: the library is not known
// to be safe when they overlap, and none of them waits on a board's pipe calls, so a station can
// read the list while other boards are programmed.
#pragma once

#include <mutex>

std::mutex& bridge_access();
