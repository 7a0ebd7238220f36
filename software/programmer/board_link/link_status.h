// The board link's one error convention: every operation says how it ended, as one value.
#pragma once

#include <cstdint>

#include "d3xx/d3xx.h"

enum class link_error : uint8_t {
    none,
    bridge,       // a D3XX call failed; `status` is what it returned
    no_reply,     // the board did not answer within the reply limit
    read_failed,  // the notified read that should have brought the reply failed; `status` says how
    stalled,      // a pipe write took no byte for the stall limit and was given up
    stopped,      // the board's stop was requested: the operation ended at its next wait
};

struct link_status {
    link_error error = link_error::none;
    FT_STATUS status = FT_OK;

    bool ok() const { return error == link_error::none; }
    bool stopped() const { return error == link_error::stopped; }
};

inline link_status bridge_status(FT_STATUS status) {
    return status == FT_OK ? link_status{} : link_status{link_error::bridge, status};
}
