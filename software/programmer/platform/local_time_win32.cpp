// The local time of day from the system's clock and time zone.
#include <windows.h>

#include <cstdio>

#include "platform/local_time.h"

std::string local_time_of_day() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    char text[8];
    std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>(local.wHour) % 100,
                  static_cast<unsigned>(local.wMinute) % 100);
    return text;
}
