// The host name from gethostname.
#include "platform/host.h"

#include <unistd.h>

std::string host_name() {
    // 255 bytes is the most that any POSIX system allows, and the zero ends it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}
