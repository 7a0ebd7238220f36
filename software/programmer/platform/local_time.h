// The time of day on this computer's clock, in its time zone.
#pragma once

#include <string>

// "14:03": hours and minutes, as a row shows when its last result came.
std::string local_time_of_day();
