// Hex encoding and decoding for the trace and the scenario file.
#include "text.h"

namespace board_sim {

namespace {

constexpr std::string_view kDigits = "0123456789abcdef";

// Writes the highest digit first: 0x82 with two digits is shifted by 4, then by 0, giving "82".
// Leading zeros are kept, and bits above the requested digits are dropped. At most 8 digits, as a
// larger shift would exceed the 32-bit value.
void append_hex(std::string& out, uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kDigits[(value >> shift) & 0xFU];
    }
}

std::optional<uint8_t> digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::string hex_bytes(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        append_hex(out, byte, 2);
    }
    return out;
}

std::string hex_byte(uint8_t value) {
    std::string out = "0x";
    append_hex(out, value, 2);
    return out;
}

std::string hex_word(uint32_t value) {
    std::string out = "0x";
    append_hex(out, value, 8);
    return out;
}

std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view text) {
    // Refusing an odd length also keeps text[i + 1] within range below. Empty text passes and
    // gives an empty vector, which differs from nothing.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        auto high = digit_value(text[i]);
        auto low = digit_value(text[i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        // The first digit is the high half: "f0" gives 15 << 4 | 0, that is 240.
        bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
    }
    return bytes;
}

}  // namespace board_sim
