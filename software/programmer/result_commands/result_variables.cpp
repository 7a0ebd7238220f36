// The variables of a result's command.
#include "result_commands/result_variables.h"

#include "report/board_outcome.h"
#include "report/json_text.h"

namespace {

constexpr std::string_view SHELL_SYNTAX = "%!^&|<>\"";

std::string result_word(const log_record& record) {
    // Tested before the status, which may be unset: an unset status does not equal 0 and would
    // come out as "failed".
    if (record.interrupted) {
        return "interrupted";
    }
    return record.status == 0 ? "programmed" : "failed";
}

}  // namespace

std::string shell_safe(std::string_view device_text) {
    std::string safe(device_text);
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || SHELL_SYNTAX.find(c) != std::string_view::npos) {
            c = '?';
        }
    }
    return safe;
}

std::vector<environment_variable> result_variables(const log_record& record,
                                                   const std::optional<result_unit_id>& unit_id) {
    // A copy, so that the JSON line is built from the masked serial number as well, while the
    // caller's record keeps the real one.
    log_record shown = record;
    shown.serial = shell_safe(record.serial);
    std::string line = log_record_line(shown);
    // Drops the line feed that ends the record's line; pop_back() needs the line not to be empty.
    line.pop_back();
    return {
        {"PROGRAMMER_RESULT", result_word(record)},
        {"PROGRAMMER_STATUS", record.status ? std::to_string(*record.status) : ""},
        {"PROGRAMMER_SERIAL", shown.serial},
        {"PROGRAMMER_LOCATION", std::to_string(record.location)},
        {"PROGRAMMER_SLOT", record.slot},
        {"PROGRAMMER_UNIT_ID", unit_id ? unit_id->text : ""},
        {"PROGRAMMER_UNIT_ID_STATE", unit_id ? std::string(state_name(unit_id->state)) : ""},
        {"PROGRAMMER_MESSAGE", first_line(record.message)},
        {"PROGRAMMER_SECONDS", seconds_text(record.seconds)},
        {"PROGRAMMER_ATTEMPTS", std::to_string(record.attempts)},
        {"PROGRAMMER_SHA256", record.sha256},
        {"PROGRAMMER_BATCH", record.batch},
        {"PROGRAMMER_COUNTER", std::to_string(record.counter)},
        {"PROGRAMMER_RECORD", line},
    };
}
