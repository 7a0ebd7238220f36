// The socket warning's forms.
#include "report/socket_warning.h"

#include "report/json_text.h"

// Words a socket's run of failures as a warning line for people and as a JSON event for programs.
std::string socket_warning_text(uint32_t location, const std::optional<std::string>& slot,
                                size_t failures) {
    return "WARNING: Socket " + (slot ? *slot : std::to_string(location)) + " failed " +
           std::to_string(failures) + " boards in a row; check the fixture\n";
}

std::string socket_warning_json(uint32_t location, const std::optional<std::string>& slot,
                                size_t failures) {
    std::string line = "{\"location\": " + std::to_string(location);
    // Presence decides, not length: a socket named "" would still get its key, where the log
    // record leaves an empty slot out.
    if (slot) {
        line += ", \"slot\": " + json_quoted_utf8(*slot);
    }
    return line + ", \"event\": " + json_quoted("socket_warning") +
           ", \"failures\": " + std::to_string(failures) + "}\n";
}
