// One line of a production log read as a record of the shift report.
#pragma once

#include <optional>
#include <string_view>

#include "shift_report/shift_record.h"

// The record that `line` holds, or none when it holds none. A record is one JSON object with
// "time" as the log writes it (UTC with milliseconds), "serial", "host" and "message" as texts,
// "location" from 0 to 4294967295, "status" an integer or, with "interrupted": true, null,
// "seconds" a number of at least 0 and "attempts" an integer of at least 1; "slot" and "batch",
// when present, are texts (or null for none). Other keys, whatever they hold, are left aside.
std::optional<shift_record> shift_record_of(std::string_view line);
