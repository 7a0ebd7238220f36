// Text as a JSON string, whatever bytes it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `text` in double quotes; quotes and backslashes escaped, and every byte that is not printable
// ASCII written as \u00XX, so that the document stays valid even for bytes that are no UTF-8.
std::string json_quoted(std::string_view text);

// UTF-8 text (a path, a message, a name) in double quotes, its characters kept as their UTF-8
// bytes. Quotes and backslashes are escaped, and so are the control characters (U+0000 to U+001F,
// U+007F to U+009F) as \u00XX and the line and paragraph separators U+2028 and U+2029, which
// some readers take for line ends. Each byte that is not part of well-formed UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, beyond U+10FFFF) becomes U+FFFD.
std::string json_quoted_utf8(std::string_view text);

// Seconds with three decimals, as the events and the log write them, whatever the locale.
std::string seconds_text(double seconds);

// "true", "false", or "null" when there is no value.
std::string json_bool_or_null(const std::optional<bool>& value);
