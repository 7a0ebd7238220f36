// Tagging a board's trace lines with its device.
#include "device_trace.h"

namespace board_sim {

// Fixes the tag once at construction and appends it to whatever goes on to the shared trace, which
// must outlive this object. event() and call() build no string while the trace is off; error()
// passes its line on regardless.
DeviceTrace::DeviceTrace(Trace& trace, const std::string& serial, std::optional<uint64_t> handle)
    : trace_(trace),
      tag_((handle ? "handle=" + std::to_string(*handle) + " " : std::string()) + "dev=" + serial) {
}

void DeviceTrace::event(std::string_view text) {
    if (on()) {
        trace_.event(std::string(text) + " " + tag_);
    }
}

void DeviceTrace::call(std::string_view name, std::string_view arguments, uint32_t status) {
    if (!on()) {
        return;
    }
    // Empty arguments give the tag alone, without a leading space.
    trace_.call(name, arguments.empty() ? tag_ : std::string(arguments) + " " + tag_, status);
}

void DeviceTrace::error(std::string_view reason) {
    trace_.error(std::string(reason) + " " + tag_);
}

}  // namespace board_sim
