// The shift report as one JSON document for scripts.
#pragma once

#include <string>

#include "shift_report/shift_report.h"

// {"overall": G, "batches": [...], "hosts": [...], "sockets": [...], "failures": [...],
// "skipped": N} on one line, ending in a line feed. Each group G holds its figures, those that do
// not exist as null; a batch, host or socket leads with its own keys.
std::string report_json(const shift_report& report);
