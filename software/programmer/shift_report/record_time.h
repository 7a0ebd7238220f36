// The records' times, "2026-12-20T14:03:07.412Z", as points that can be ordered and subtracted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Milliseconds since 1970-01-01 in UTC for a time in exactly that form (a real date, hours below
// 24, minutes and seconds below 60, three decimals, the "Z"); none for anything else.
std::optional<int64_t> utc_milliseconds(std::string_view text);
