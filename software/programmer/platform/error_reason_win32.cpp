// Failure reasons from GetLastError, in the words of the system's language.
#include "platform/error_reason.h"

#include <windows.h>

#include <string_view>

#include "platform/utf16.h"

std::string last_error_reason() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring line;
    // The text is a sentence or several, each line ended by CR LF; a message needs one line.
    for (const wchar_t c : std::wstring_view(text, text != nullptr ? length : 0)) {
        if (c == L'\r' || c == L'\n') {
            if (!line.empty() && line.back() != L' ') {
                line += L' ';
            }
        } else {
            line += c;
        }
    }
    LocalFree(text);
    while (!line.empty() && (line.back() == L' ' || line.back() == L'.')) {
        line.pop_back();
    }
    return line.empty() ? "Unknown error " + std::to_string(code) : utf8_of(line);
}
