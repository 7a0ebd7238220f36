// Text as a JSON string, whatever bytes it holds.
#pragma once

#include <string>
#include <string_view>

// `text` in double quotes; quotes and backslashes escaped, and every byte that is not printable
// ASCII written as \u00XX, so that the document stays valid even for bytes that are no UTF-8.
std::string json_quoted(std::string_view text);
