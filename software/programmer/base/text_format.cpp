// Text formatted as printf would print it.
#include "base/text_format.h"

#include <cstdarg>
#include <cstdio>

std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and leaves args for the printing
    // pass.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // The extra byte is for the terminator, which falls on the string's own. A failed measurement
    // gives an empty string.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}
