// --report: the shift report of production logs.
#pragma once

#include "options.h"

// The shift report of the logs, each read whole before anything is written.
int report_logs(const command_line& line);
