// The shift report as people read it.
#pragma once

#include <string>

#include "shift_report/shift_report.h"

// A heading per part ("Overall", "By batch", "By host", "By socket", "Most frequent failures"),
// each followed by an aligned table with a header row, the parts a blank line apart. Yields are
// percentages with one decimal, seconds have two decimals and runs per hour one; a figure that
// does not exist is "-".
std::string report_text(const shift_report& report);
