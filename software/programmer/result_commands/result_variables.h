// What a board's result tells the command run for it: PROGRAMMER_... variables in its environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_command.h"
#include "report/log_record.h"
#include "report/unit_id_state.h"

// A result's unit ID: its text form and the outcome that the journal recorded for it.
struct result_unit_id {
    std::string text;
    id_state state = id_state::programmed;
};

// A device's text as the variables carry it: every byte that is not printable ASCII, and each of
// % ! ^ & | < > ", becomes '?'. cmd expands %VAR% before it parses a line, so that a serial number
// holding "&calc" would run calc, and under /v:on a "!" would be expanded again; one rule on both
// platforms keeps a command's variables the same wherever it runs.
std::string shell_safe(std::string_view device_text);

// PROGRAMMER_RESULT (programmed, failed or interrupted), _STATUS (empty when interrupted),
// _SERIAL, _LOCATION, _SLOT, _UNIT_ID and _UNIT_ID_STATE (empty without a unit ID), _MESSAGE (the
// failure's first line), _SECONDS, _ATTEMPTS, _SHA256, _BATCH, _COUNTER and _RECORD (the record's
// JSON line without its line feed), from the record as the log writes it and the unit ID the
// board was given. The serial number, the one text from the device, follows shell_safe, in the
// record's JSON too; the other texts are the program's own or the user's and keep every
// character, so that a label shows the very ID that the board holds.
std::vector<environment_variable> result_variables(const log_record& record,
                                                   const std::optional<result_unit_id>& unit_id);
