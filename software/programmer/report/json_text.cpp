// JSON string quoting for the program's machine-readable output.
#include "report/json_text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

struct utf8_character {
    size_t length = 0;  // 0: the first byte starts no well-formed sequence
    uint32_t code = 0;
};

// The well-formed UTF-8 sequence that `text` starts with, by the table of such sequences in the
// Unicode standard (section 3.9): the second byte's range depends on the first.
utf8_character first_character(std::string_view text) {
    const auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {1, lead};
    }
    size_t length = 0;
    uint32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
        high = lead == 0xED ? 0x9F : 0xBF;  // U+D800 to U+DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;   // shorter forms are overlong
        high = lead == 0xF4 ? 0x8F : 0xBF;  // beyond U+10FFFF
    } else {
        return {};
    }
    if (text.size() < length) {
        return {};
    }
    for (size_t i = 1; i < length; ++i) {
        if (byte(i) < (i == 1 ? low : 0x80) || byte(i) > (i == 1 ? high : 0xBF)) {
            return {};
        }
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    return {length, code};
}

std::string unicode_escape(uint32_t code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
    return escape;
}

}  // namespace

std::string json_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte > 0x7E) {
            quoted += unicode_escape(byte);
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string json_quoted_utf8(std::string_view text) {
    std::string quoted = "\"";
    while (!text.empty()) {
        const utf8_character character = first_character(text);
        if (character.length == 0) {
            quoted += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        const uint32_t code = character.code;
        if (code == '"' || code == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(code);
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 ||
                   code == 0x2029) {
            quoted += unicode_escape(code);
        } else {
            quoted.append(text.substr(0, character.length));
        }
        text.remove_prefix(character.length);
    }
    return quoted + "\"";
}

std::string seconds_text(double seconds) {
    // Without the locale's decimal comma that printf could take.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3);
    return std::string(text, end.ptr);
}

std::string json_bool_or_null(const std::optional<bool>& value) {
    return !value ? "null" : *value ? "true" : "false";
}
