// One board's view of the shared trace: every line it writes ends by naming its device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trace.h"

namespace board_sim {

class DeviceTrace {
public:
    DeviceTrace(Trace& trace, const std::string& serial) : trace_(trace), tag_("dev=" + serial) {}

    // "<text> dev=<serial>".
    void event(std::string_view text);

    // Like Trace::call, with the tag as the last of the arguments.
    void call(std::string_view name, std::string_view arguments, uint32_t status);

    // "board error <reason> dev=<serial>", flushed at once.
    void error(std::string_view reason);

private:
    Trace& trace_;
    std::string tag_;
};

}  // namespace board_sim
