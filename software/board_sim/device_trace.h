// One handle's view of the shared trace: every line it writes ends by naming its device.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trace.h"

namespace board_sim {

class DeviceTrace {
public:
    // The tag is "dev=<serial>", or "handle=<n> dev=<serial>" when `handle` is given to tell apart
    // the handles of one serial number.
    DeviceTrace(Trace& trace, const std::string& serial, std::optional<uint64_t> handle);

    bool on() const { return trace_.on(); }

    // "<text> <tag>".
    void event(std::string_view text);

    // The same with the text that `text()` makes, which it makes only while the trace is on: for
    // the events of every register access and chunk.
    template <std::invocable Text>
    void event(Text&& text) {
        if (on()) {
            event(std::string_view(text()));
        }
    }

    // Like Trace::call, with the tag as the last of the arguments.
    void call(std::string_view name, std::string_view arguments, uint32_t status);

    // "board error <reason> <tag>", flushed at once.
    void error(std::string_view reason);

private:
    Trace& trace_;
    std::string tag_;
};

}  // namespace board_sim
