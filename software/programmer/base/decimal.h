// Numbers as people write them on the command line and in the slot file.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

// A plain decimal number, digits only (no sign, no space), within [low, high].
inline std::optional<uint64_t> plain_decimal(std::string_view text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A location id: any 32-bit number, in plain decimal.
inline std::optional<uint32_t> location_id(std::string_view text) {
    const std::optional<uint64_t> value = plain_decimal(text, 0, UINT32_MAX);
    return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}
