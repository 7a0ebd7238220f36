// Names of the board link's outcomes.
#include "board_link/link_status.h"

const char* link_error_name(link_error error) {
    switch (error) {
        case link_error::none:
            return "done";
        case link_error::bridge:
            return "bridge failure";
        case link_error::no_reply:
            return "no reply";
        case link_error::read_failed:
            return "read failure";
        case link_error::stalled:
            return "stalled write";
        // Leaving the switch here gives the function a result on every path; with no default case,
        // a compiler can warn when a new enumerator is left out.
        case link_error::stopped:
            break;
    }
    return "stopped";
}
