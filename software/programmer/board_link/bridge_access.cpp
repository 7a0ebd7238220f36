// The process's one lock around the library's list, open and close calls.
#include "board_link/bridge_access.h"

std::mutex& bridge_access() {
    static std::mutex lock;
    return lock;
}
