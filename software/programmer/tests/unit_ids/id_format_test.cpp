// The formats of unit IDs: their names, the numbers and texts each takes, the bytes written and
// the text form shown.
#include "unit_ids/id_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A helper that returns a value cannot use ASSERT_TRUE, which returns nothing from the function it
// is in. An unknown name is therefore recorded as a failure and the test goes on with a default
// format, so that an empty optional is not read.
id_format format_of(const std::string& name) {
    const std::optional<id_format> format = parse_id_format(name);
    EXPECT_TRUE(format.has_value()) << name;
    return format.value_or(id_format{});
}

// Names and formats are checked in both directions, so each valid name must come back unchanged
// from the format it gave.
TEST(IdFormat, KnowsEachFormatByItsName) {
    const struct {
        std::string name;
        // The kind, the length in bytes, and whether the most significant byte goes first: u16be
        // is {number, 2, true}. A MAC address has that order too, with 6 bytes, and a text format
        // takes its length from the N of its name and carries false.
        id_format format;
    } cases[] = {
        {"u16le", {id_kind::number, 2, false}},  {"u16be", {id_kind::number, 2, true}},
        {"u32le", {id_kind::number, 4, false}},  {"u32be", {id_kind::number, 4, true}},
        {"u64le", {id_kind::number, 8, false}},  {"u64be", {id_kind::number, 8, true}},
        {"mac", {id_kind::mac, 6, true}},        {"text:1", {id_kind::text, 1, false}},
        {"text:64", {id_kind::text, 64, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_id_format(c.name), c.format) << c.name;
        EXPECT_EQ(id_format_name(c.format), c.name);
    }
    // Names match exactly: upper case, a blank in front or anything behind the digits is refused,
    // and N has to be from 1 to 64, so text:0 and text:65 fall just outside.
    for (const std::string wrong : {"", "u8", "U32LE", "u32", "u24le", "mac48", "text", "text:",
                                    "text:0", "text:65", "text:08x", "text:-1", " u32le"}) {
        EXPECT_EQ(parse_id_format(wrong), std::nullopt) << wrong;
    }
}

// This is the lenient reading, for what a person writes: hex, leading zeros and either MAC
// separator are taken, and id_number_text turns them into one form, so 0x00ff becomes 255 and 007
// becomes 7.
TEST(IdFormat, TakesTheNumbersThatFitAndWritesTheirTextForm) {
    const struct {
        std::string format;
        std::string given;
        // Empty where the input has to be refused. 18446744073709551616 is 2^64 and would wrap to
        // 0 if overflow went unnoticed. Under text:8 the value counts and not the digits given:
        // 000000001 has nine digits but is 1 and fits, while 100000000 needs nine. A MAC address
        // may not mix its separators, and 0:1B:44:11:3A:B7A has the right length but wrong groups.
        std::optional<uint64_t> number;
        std::string text;  // the text form, when the number fits
    } cases[] = {
        {"u16le", "0", 0, "0"},
        {"u16le", "65535", 65535, "65535"},
        {"u16be", "0xFFFF", 65535, "65535"},
        {"u16le", "0x00ff", 255, "255"},
        {"u16le", "65536", std::nullopt, ""},
        {"u16le", "0x10000", std::nullopt, ""},
        {"u32le", "4294967295", 4294967295u, "4294967295"},
        {"u32be", "4294967296", std::nullopt, ""},
        {"u64le", "18446744073709551615", UINT64_MAX, "18446744073709551615"},
        {"u64be", "0xFFFFFFFFFFFFFFFF", UINT64_MAX, "18446744073709551615"},
        {"u64le", "18446744073709551616", std::nullopt, ""},
        {"u64le", "0x1FFFFFFFFFFFFFFFF", std::nullopt, ""},
        {"u32le", "007", 7, "7"},
        {"u32le", "", std::nullopt, ""},
        {"u32le", "-1", std::nullopt, ""},
        {"u32le", "+1", std::nullopt, ""},
        {"u32le", "1 2", std::nullopt, ""},
        {"u32le", "0x", std::nullopt, ""},
        {"u32le", "0xG1", std::nullopt, ""},
        {"u32le", "1e3", std::nullopt, ""},
        {"mac", "00:1B:44:11:3A:B7", 0x001B44113AB7, "00:1B:44:11:3A:B7"},
        {"mac", "00-1b-44-11-3a-b7", 0x001B44113AB7, "00:1B:44:11:3A:B7"},
        {"mac", "FF:FF:FF:FF:FF:FF", 0xFFFFFFFFFFFF, "FF:FF:FF:FF:FF:FF"},
        {"mac", "00:00:00:00:00:00", 0, "00:00:00:00:00:00"},
        {"mac", "00:1B:44-11:3A:B7", std::nullopt, ""},
        {"mac", "00:1B:44:11:3A", std::nullopt, ""},
        {"mac", "00:1B:44:11:3A:B7:01", std::nullopt, ""},
        {"mac", "001B44113AB7", std::nullopt, ""},
        {"mac", "0:1B:44:11:3A:B7A", std::nullopt, ""},
        {"mac", "00:1B:44:11:3A:G7", std::nullopt, ""},
        {"mac", "00.1B.44.11.3A.B7", std::nullopt, ""},
        {"mac", "123", std::nullopt, ""},
        {"text:8", "100231", 100231, "00100231"},
        {"text:8", "99999999", 99999999, "99999999"},
        {"text:8", "000000001", 1, "00000001"},
        {"text:8", "100000000", std::nullopt, ""},
        {"text:1", "9", 9, "9"},
        {"text:1", "10", std::nullopt, ""},
        {"text:20", "18446744073709551615", UINT64_MAX, "18446744073709551615"},
        {"text:64", "5", 5, std::string(63, '0') + "5"},
        {"text:8", "0x10", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const id_format format = format_of(c.format);
        EXPECT_EQ(parse_id_number(format, c.given), c.number) << c.format << " " << c.given;
        if (c.number) {
            EXPECT_EQ(id_number_text(format, *c.number), c.text) << c.format << " " << c.given;
        }
    }
}

// parse_id_text is the strict way back from id_number_text: a spelling is refused unless it is the
// very text that function would give. So 0100231, which parse_id_number would take under u32le, is
// refused here, and text:8 needs all eight digits.
TEST(IdFormat, ReadsTheTextFormAndNoOtherSpelling) {
    const struct {
        std::string format;
        std::string text;
        std::optional<uint64_t> number;
    } cases[] = {
        {"u32le", "100231", 100231},
        {"u32le", "0", 0},
        {"u32le", "0100231", std::nullopt},
        {"u32le", "0x10", std::nullopt},
        {"u32le", "", std::nullopt},
        {"u16le", "65536", std::nullopt},
        {"mac", "00:1B:44:11:3A:B7", 0x001B44113AB7},
        {"mac", "00:1b:44:11:3a:b7", std::nullopt},
        {"mac", "00-1B-44-11-3A-B7", std::nullopt},
        {"text:8", "00100231", 100231},
        {"text:8", "00000000", 0},
        {"text:8", "100231", std::nullopt},
        {"text:8", "0010023X", std::nullopt},
        {"text:64", std::string(63, '0') + "5", 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_id_text(format_of(c.format), c.text), c.number)
            << c.format << " " << c.text;
    }
}

TEST(IdFormat, WritesEachFormatsBytes) {
    using bytes = std::vector<uint8_t>;
    const struct {
        std::string format;
        uint64_t number;
        // 100231 is 0x00018787, so u32le gives 87 87 01 00 and u32be the reverse. A number under a
        // text format is written as ASCII digits with zeros in front: 7 under text:3 is the three
        // characters 007.
        bytes expected;
    } cases[] = {
        {"u16le", 0x1234, {0x34, 0x12}},
        {"u16be", 0x1234, {0x12, 0x34}},
        {"u32le", 100231, {0x87, 0x87, 0x01, 0x00}},
        {"u32be", 100231, {0x00, 0x01, 0x87, 0x87}},
        {"u64le", 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"u64be", 0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"mac", 0x001B44113AB7, {0x00, 0x1B, 0x44, 0x11, 0x3A, 0xB7}},
        {"text:8", 100231, {'0', '0', '1', '0', '0', '2', '3', '1'}},
        {"text:3", 7, {'0', '0', '7'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_id_bytes(format_of(c.format), c.number), c.expected) << c.format;
    }
    // A text is filled up behind with zero bytes, where a number gets '0' digits in front. A text
    // of the full length, as below, has no zero byte at its end, so a reader has to go by the
    // length.
    EXPECT_EQ(text_id_bytes(format_of("text:6"), "AB-1"), (bytes{'A', 'B', '-', '1', 0, 0}));
    EXPECT_EQ(text_id_bytes(format_of("text:4"), "ABCD"), (bytes{'A', 'B', 'C', 'D'}));
}

// Printable means the ASCII characters from the blank, 0x20, to ~, 0x7E.
TEST(IdFormat, TakesPrintableTextOfUpToItsLength) {
    const id_format text8 = format_of("text:8");
    EXPECT_TRUE(is_id_text(text8, "A"));
    EXPECT_TRUE(is_id_text(text8, "SN 0001!"));
    // The blank in front, the quote, the backslash and the # are ordinary characters here; what
    // they mean in a file is not this function's concern.
    EXPECT_TRUE(is_id_text(text8, " ~\"\\#"));
    EXPECT_FALSE(is_id_text(text8, ""));
    // Nine characters, one more than text:8 holds.
    EXPECT_FALSE(is_id_text(text8, "SN-000001"));
    EXPECT_FALSE(is_id_text(text8, "tab\there"));
    // 0x7F comes right after ~ and is a control character.
    EXPECT_FALSE(is_id_text(text8, "\x7F"));
    EXPECT_FALSE(is_id_text(text8, "\xC3\xA4"));
    // A number format takes no text, not even one made of digits.
    EXPECT_FALSE(is_id_text(format_of("u32le"), "1"));
}

TEST(IdFormat, KnowsTheLargestNumberOfEach) {
    EXPECT_EQ(largest_id_number(format_of("u16be")), 0xFFFFu);
    EXPECT_EQ(largest_id_number(format_of("u32le")), 0xFFFFFFFFu);
    EXPECT_EQ(largest_id_number(format_of("u64le")), UINT64_MAX);
    EXPECT_EQ(largest_id_number(format_of("mac")), 0xFFFFFFFFFFFFu);
    EXPECT_EQ(largest_id_number(format_of("text:1")), 9u);
    // The largest for text:N is 10^N - 1 while that fits in 64 bits. 19 nines still fit, though
    // not in a signed number, hence the u; 20 nines do not, so from text:20 on the limit is
    // UINT64_MAX.
    EXPECT_EQ(largest_id_number(format_of("text:19")), 9999999999999999999u);
    EXPECT_EQ(largest_id_number(format_of("text:20")), UINT64_MAX);
    EXPECT_EQ(largest_id_number(format_of("text:64")), UINT64_MAX);
}

}  // namespace
