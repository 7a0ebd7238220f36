// Conversions between the program's UTF-8 text and the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

// Bytes that are no UTF-8 become U+FFFD.
std::wstring utf16_of(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string utf8_of(std::wstring_view utf16);
