// The shift report of production logs.
#include "commands/report_command.h"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_output.h"
#include "platform/console.h"
#include "shift_report/log_reading.h"
#include "shift_report/report_json.h"
#include "shift_report/report_text.h"
#include "shift_report/shift_report.h"

// Reads the logs in the order given into one list of records and makes a single report of them
// all. A log that cannot be read ends the command before any report is written.
int report_logs(const command_line& line) {
    std::vector<shift_record> records;
    uint64_t skipped = 0;
    for (const std::string& log : line.logs) {
        const result<uint64_t> reading = read_log(log, line.batch, records);
        if (!reading) {
            return reported(reading.error());
        }
        // The warning goes to standard error, which keeps JSON on standard output parseable; the
        // count also goes into the report's total.
        if (reading.value() != 0) {
            print_error("WARNING: " + std::to_string(reading.value()) + " lines of " + log +
                        " are not records\n");
        }
        skipped += reading.value();
    }
    const shift_report report = shift_report_of(records, skipped);
    return written(
        console_write(out_stream::output, line.json ? report_json(report) : report_text(report)));
}
