// Hex forms of bytes and numbers, as the trace writes them and scenarios give them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace board_sim {

// Lowercase, two digits a byte, no separators: "02000000f0".
std::string hex_bytes(std::span<const uint8_t> bytes);

// "0x82": how pipes and single bytes appear in the trace.
std::string hex_byte(uint8_t value);

// "0x4b4c5900": how registers and their values appear in the trace.
std::string hex_word(uint32_t value);

// The bytes of an even-length run of hex digits, or nothing if it is not one.
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view text);

}  // namespace board_sim
