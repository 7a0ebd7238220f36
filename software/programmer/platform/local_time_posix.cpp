// The local time of day through the C library's reentrant conversion.
#include <ctime>

#include "platform/local_time.h"

std::string local_time_of_day() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return "--:--";
    }
    char text[8];
    return std::strftime(text, sizeof text, "%H:%M", &local) > 0 ? text : "--:--";
}
