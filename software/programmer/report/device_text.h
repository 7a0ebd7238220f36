// Text that comes from a device (its serial number, its description), made safe to show.
#pragma once

#include <string>
#include <string_view>

// Every byte that is not printable ASCII as '?': a device's own bytes must not move the cursor,
// act on the terminal or break the columns.
std::string printable(std::string_view text);
