// Reads the simulation's settings from the environment as the host program has set it.
#pragma once

#include <optional>
#include <string>

namespace board_sim {

// The variable's value, or nothing when it is unset or empty.
std::optional<std::string> environment(const char* name);

}  // namespace board_sim
