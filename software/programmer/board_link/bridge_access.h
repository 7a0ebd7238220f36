// Listing, opening and closing bridges go one at a time in the process: the library is not known
// to be safe when they overlap. None of them waits on another board's pipe calls (a close waits
// only for its own board's callback, whose read takes what was announced), so a station can read
// the list while other boards are programmed.
#pragma once

#include <mutex>

std::mutex& bridge_access();
