// How a unit ID is written into the image: a number of 2, 4 or 8 bytes in either byte order, a MAC
// address of 6 bytes, or text of N bytes; how the ID files write each kind, and the ID's text form
// that the journal, the output and the record show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class id_kind : uint8_t { number, mac, text };

struct id_format {
    id_kind kind = id_kind::number;
    size_t size = 4;          // the bytes written into the image
    bool big_endian = false;  // numbers only; a MAC address goes in the order it is written

    bool operator==(const id_format&) const = default;
};

inline constexpr size_t MAX_TEXT_ID = 64;

// `u16le` `u16be` `u32le` `u32be` `u64le` `u64be`, `mac`, or `text:N` with N from 1 to 64.
std::optional<id_format> parse_id_format(std::string_view name);
std::string id_format_name(const id_format& format);

// The largest number an ID of the format holds: 2^(8 size) - 1 for numbers, 2^48 - 1 for MAC
// addresses, and for text the largest of N decimal digits (at most 2^64 - 1).
uint64_t largest_id_number(const id_format& format);

// An ID as the files write a number of the format: decimal or 0x hex for numbers, six pairs of hex
// digits between ':' or between '-' for a MAC address (a 48-bit number, its first pair the
// highest), decimal digits for text. Empty when `text` is no such number or is beyond
// largest_id_number.
std::optional<uint64_t> parse_id_number(const id_format& format, std::string_view text);

// The text form of a numbered ID: decimal for numbers, "00:1B:44:11:3A:B7" for a MAC address, the
// decimal digits with leading zeros to N characters for text.
std::string id_number_text(const id_format& format, uint64_t number);

// The number of a numbered ID given in its text form, as id_number_text writes it, and in no
// other: "0100" is no u32le ID's text form, nor is a MAC address in small letters. Empty for any
// other text.
std::optional<uint64_t> parse_id_text(const id_format& format, std::string_view text);

// Whether `text` is an ID of a text format as a list gives it: 1 to N printable ASCII characters.
bool is_id_text(const id_format& format, std::string_view text);

// The bytes that go into the image: a number in its byte order, a MAC address in the order
// written, text padded with zero bytes to N (a counter's text being its N digits).
std::vector<uint8_t> number_id_bytes(const id_format& format, uint64_t number);
std::vector<uint8_t> text_id_bytes(const id_format& format, std::string_view text);
