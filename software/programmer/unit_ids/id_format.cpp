// The formats of unit IDs: their names, how their values are written, and their bytes.
#include "unit_ids/id_format.h"

#include <algorithm>
#include <array>

#include "base/decimal.h"

namespace {

// In bytes. The text form has 17 characters, 6 * 3 - 1: two digits a byte and a separator between
// bytes.
constexpr size_t MAC_SIZE = 6;

struct named_format {
    std::string_view name;
    id_format format;
};

// Searched by name in parse_id_format and by format in id_format_name, so no two entries may share
// either. A mac is big-endian so that its bytes lie in the image in the order they are read.
constexpr std::array<named_format, 7> NAMED_FORMATS = {{
    {"u16le", {id_kind::number, 2, false}},
    {"u16be", {id_kind::number, 2, true}},
    {"u32le", {id_kind::number, 4, false}},
    {"u32be", {id_kind::number, 4, true}},
    {"u64le", {id_kind::number, 8, false}},
    {"u64be", {id_kind::number, 8, true}},
    {"mac", {id_kind::mac, MAC_SIZE, true}},
}};

constexpr std::string_view TEXT_PREFIX = "text:";

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    return std::nullopt;
}

// Takes the digits behind "0x", in either case; no digits at all is no number.
std::optional<uint64_t> hex_number(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : digits) {
        const std::optional<unsigned> digit = hex_digit(c);
        // Tested before the shift: above this bound the top four bits are in use and the shift
        // would lose them. Leading zeros do no harm, so the count of digits is not limited.
        if (!digit || value > (UINT64_MAX >> 4)) {
            return std::nullopt;
        }
        value = value << 4 | *digit;
    }
    return value;
}

// "00:1B:44:11:3A:B7" or "00-1B-44-11-3A-B7", one kind of separator throughout.
std::optional<uint64_t> mac_number(std::string_view text) {
    constexpr size_t length = MAC_SIZE * 3 - 1;
    // The length is tested first, which makes reading text[2] and all later positions valid.
    if (text.size() != length || (text[2] != ':' && text[2] != '-')) {
        return std::nullopt;
    }
    const char separator = text[2];
    uint64_t value = 0;
    for (size_t at = 0; at < length; at += 3) {
        const std::optional<unsigned> high = hex_digit(text[at]);
        const std::optional<unsigned> low = hex_digit(text[at + 1]);
        // The last pair starts at 15, where at + 2 equals the length, so no separator is looked
        // for behind it.
        if (!high || !low || (at + 2 < length && text[at + 2] != separator)) {
            return std::nullopt;
        }
        value = value << 8 | (*high << 4 | *low);
    }
    return value;
}

}  // namespace

std::optional<id_format> parse_id_format(std::string_view name) {
    for (const named_format& named : NAMED_FORMATS) {
        if (named.name == name) {
            return named.format;
        }
    }
    // substr shortens its count to what is there, so a name shorter than the prefix merely
    // compares unequal.
    if (name.substr(0, TEXT_PREFIX.size()) != TEXT_PREFIX) {
        return std::nullopt;
    }
    const std::optional<uint64_t> size =
        plain_decimal(name.substr(TEXT_PREFIX.size()), 1, MAX_TEXT_ID);
    if (!size) {
        return std::nullopt;
    }
    return id_format{id_kind::text, static_cast<size_t>(*size), false};
}

std::string id_format_name(const id_format& format) {
    for (const named_format& named : NAMED_FORMATS) {
        if (named.format == format) {
            return std::string(named.name);
        }
    }
    // A format outside the table is taken to be text, which gives back the name that
    // parse_id_format reads.
    return std::string(TEXT_PREFIX) + std::to_string(format.size);
}

uint64_t largest_id_number(const id_format& format) {
    switch (format.kind) {
        case id_kind::number:
        case id_kind::mac:
            // Eight bytes are handled apart, as shifting a 64-bit value by 64 is undefined. Two
            // bytes give 65535, the six of a mac 2^48 - 1.
            return format.size >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * format.size)) - 1;
        case id_kind::text:
            break;
    }
    uint64_t largest = 9;
    for (size_t digits = 1; digits < format.size; ++digits) {
        // Adds a nine for each further digit, so text:3 gives 999. Nineteen nines still fit in 64
        // bits; from text:20 on the limit is UINT64_MAX.
        if (largest > (UINT64_MAX - 9) / 10) {
            return UINT64_MAX;
        }
        largest = largest * 10 + 9;
    }
    return largest;
}

// The lenient reading, for what people write: hex numbers, and a mac with dashes or small letters.
// parse_id_text takes only the form id_number_text writes.
std::optional<uint64_t> parse_id_number(const id_format& format, std::string_view text) {
    std::optional<uint64_t> number;
    switch (format.kind) {
        case id_kind::number:
            number = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')
                         ? hex_number(text.substr(2))
                         : plain_decimal(text, 0, UINT64_MAX);
            break;
        case id_kind::mac:
            number = mac_number(text);
            break;
        case id_kind::text:
            number = plain_decimal(text, 0, UINT64_MAX);
            break;
    }
    // The parsers above guard only against 64-bit overflow or a wrong shape; the range of a
    // narrower format is enforced here.
    if (!number || *number > largest_id_number(format)) {
        return std::nullopt;
    }
    return number;
}

std::optional<uint64_t> parse_id_text(const id_format& format, std::string_view text) {
    // Checked as the text form is written, without writing it: the journal holds one a line.
    bool canonical = false;
    switch (format.kind) {
        case id_kind::number:
            // Only the first character is judged here: "0" passes, "007" and "0x10" do not. The
            // characters behind it are left to parse_id_number.
            canonical = !text.empty() && (text.size() == 1 || text[0] != '0') &&
                        (text[0] >= '0' && text[0] <= '9');
            break;
        case id_kind::mac:
            canonical = text.size() == MAC_SIZE * 3 - 1;
            for (size_t at = 0; canonical && at < text.size(); ++at) {
                const char c = text[at];
                canonical =
                    at % 3 == 2 ? c == ':' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            }
            break;
        case id_kind::text:
            canonical = text.size() == format.size;
            if (canonical) {
                // The padding of id_number_text is taken off again: in text:6 "000042" becomes
                // "42", and "000000" keeps one zero, so that a digit remains to be read.
                const size_t digits = text.find_first_not_of('0');
                // All zeros, or the digits behind them.
                text = digits == std::string_view::npos ? text.substr(text.size() - 1)
                                                        : text.substr(digits);
            }
            break;
    }
    return canonical ? parse_id_number(format, text) : std::nullopt;
}

std::string id_number_text(const id_format& format, uint64_t number) {
    switch (format.kind) {
        case id_kind::number:
            break;
        case id_kind::mac: {
            constexpr char digits[] = "0123456789ABCDEF";
            std::string text;
            // Runs from byte 5 down to 0, the most significant first, with a colon behind each but
            // the last.
            for (size_t at = MAC_SIZE; at-- > 0;) {
                const unsigned byte = static_cast<unsigned>(number >> (8 * at)) & 0xFF;
                text += digits[byte >> 4];
                text += digits[byte & 0xF];
                if (at > 0) {
                    text += ':';
                }
            }
            return text;
        }
        case id_kind::text: {
            const std::string digits = std::to_string(number);
            // Pads on the left to the format's width: 42 in text:6 is "000042". The minimum keeps
            // the unsigned subtraction from wrapping when the number has more digits than the
            // width.
            return std::string(format.size - std::min(format.size, digits.size()), '0') + digits;
        }
    }
    return std::to_string(number);
}

bool is_id_text(const id_format& format, std::string_view text) {
    // An ID may be shorter than the format, as text_id_bytes fills the rest. Spaces count as
    // printable.
    if (format.kind != id_kind::text || text.empty() || text.size() > format.size) {
        return false;
    }
    for (const char c : text) {
        if (c < ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> number_id_bytes(const id_format& format, uint64_t number) {
    if (format.kind == id_kind::text) {
        return text_id_bytes(format, id_number_text(format, number));
    }
    std::vector<uint8_t> bytes(format.size);
    for (size_t at = 0; at < format.size; ++at) {
        // For 0x01020304, u32be shifts by 24 first and writes 01 02 03 04, while u32le shifts by 0
        // first and writes 04 03 02 01. The number must be within largest_id_number, as the cast
        // keeps just the low byte of each shift.
        const size_t shift = 8 * (format.big_endian ? format.size - 1 - at : at);
        bytes[at] = static_cast<uint8_t>(number >> shift);
    }
    return bytes;
}

std::vector<uint8_t> text_id_bytes(const id_format& format, std::string_view text) {
    // Zeros fill what the text leaves over: "AB" in text:4 is 41 42 00 00. Text of the full width
    // has no zero behind it, and text beyond it is cut.
    std::vector<uint8_t> bytes(format.size, 0);
    for (size_t at = 0; at < text.size() && at < format.size; ++at) {
        bytes[at] = static_cast<uint8_t>(text[at]);
    }
    return bytes;
}
