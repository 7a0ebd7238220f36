// Text formatted as printf would print it, for messages whose wording keeps its printf form.
#pragma once

#include <string>

#ifdef __MINGW32__
#define PRINTF_LIKE(n) __attribute__((format(gnu_printf, n, n + 1)))
#else
#define PRINTF_LIKE(n) __attribute__((format(printf, n, n + 1)))
#endif

PRINTF_LIKE(1) std::string format(const char* format, ...);
