// The variables a result's command is given: each result's facts, the rule for a device's text,
// and a serial number holding shell syntax that runs nothing in a real shell.
#include "result_commands/result_variables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "result_checks.h"
#include "scratch_folder.h"
#include "test_commands.h"

namespace {

using variables = std::map<std::string, std::string>;

// Emplace reports false for a name already in the map, so a variable listed twice fails the test
// here by name instead of vanishing into the map. The first value is the one kept.
variables as_map(const std::vector<environment_variable>& list) {
    variables map;
    for (const environment_variable& v : list) {
        EXPECT_TRUE(map.emplace(v.name, v.value).second) << v.name;
    }
    return map;
}

// The record of a board that went well. Each test copies it and changes just the fields its case
// is about, so a field added here reaches every expectation built from it.
log_record programmed_record() {
    log_record r;
    // The milliseconds carry the seconds as well: 7412 ms on top of 14:03 gives 14:03:07.412.
    r.time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 20} + std::chrono::hours{14} +
             std::chrono::minutes{3} + std::chrono::milliseconds{7412};
    r.serial = "VK000123";
    r.location = 3;
    r.slot = "A3";
    r.image = "fw.bin";
    r.bytes = 2424832;
    // A SHA-256 digest written in hex is 64 characters long, so the field has its real length.
    r.sha256 = std::string(64, 'a');
    r.status = 0;
    r.finish_confirmed = true;
    r.seconds = 3.612;
    r.attempts = 1;
    r.bootloader_version = 3;
    r.counter = 17;
    r.batch = "B-2291";
    r.version = "programmer 1.1.0";
    r.host = "line4-station";
    return r;
}

// The record's line as the variable holds it.
std::string record_variable(const log_record& r) {
    std::string line = log_record_line(r);
    // The variable holds the log's line less its last character. The helper fits only records
    // whose serial number the text rule leaves unchanged; the serial test below compares parsed
    // JSON instead.
    line.pop_back();
    return line;
}

// Compares whole maps, so a missing or an extra variable fails as surely as a wrong value. A fact
// that a result lacks is still expected as a variable with an empty value, never left out.
TEST(ResultVariables, TellEachKindOfResult) {
    const log_record programmed = programmed_record();
    log_record failed = programmed;
    // A status other than 0 makes the result "failed". The two-line message set next shows that
    // only its first line reaches PROGRAMMER_MESSAGE, while PROGRAMMER_RECORD is built from the
    // full record.
    failed.status = -101;
    failed.message = "ERROR: Invalid bootloader image. res: -1\nsecond line";
    failed.attempts = 2;
    failed.slot = "";
    failed.batch = "";
    log_record interrupted = programmed;
    // With no status there is no number to give: PROGRAMMER_STATUS is empty and the result reads
    // "interrupted", not "failed".
    interrupted.status = std::nullopt;
    interrupted.interrupted = true;
    interrupted.message =
        "ERROR: Interrupted. The board may hold an incomplete image; run the "
        "programmer again.";
    log_record untouched = programmed;
    untouched.status = -1;
    untouched.message = "ERROR: No unit ID left in ids.txt";
    // No attempt was made, and that is told as "0" and "0.000" rather than as empty values:
    // seconds have three decimals even at zero.
    untouched.attempts = 0;
    untouched.seconds = 0;

    const struct {
        const char* what;
        // A reference, so the records must outlive the array; they are locals of this test.
        // Changing one after the array is built would leave its expected PROGRAMMER_RECORD behind.
        const log_record& record;
        // Without a unit ID both PROGRAMMER_UNIT_ID and PROGRAMMER_UNIT_ID_STATE are expected
        // empty.
        std::optional<result_unit_id> unit_id;
        variables expected;
    } cases[] = {
        {"programmed, with its unit ID",
         programmed,
         result_unit_id{"100231", id_state::programmed},
         {{"PROGRAMMER_RESULT", "programmed"},
          {"PROGRAMMER_STATUS", "0"},
          {"PROGRAMMER_SERIAL", "VK000123"},
          {"PROGRAMMER_LOCATION", "3"},
          {"PROGRAMMER_SLOT", "A3"},
          {"PROGRAMMER_UNIT_ID", "100231"},
          {"PROGRAMMER_UNIT_ID_STATE", "programmed"},
          {"PROGRAMMER_MESSAGE", ""},
          {"PROGRAMMER_SECONDS", "3.612"},
          {"PROGRAMMER_ATTEMPTS", "1"},
          {"PROGRAMMER_SHA256", std::string(64, 'a')},
          {"PROGRAMMER_BATCH", "B-2291"},
          {"PROGRAMMER_COUNTER", "17"},
          {"PROGRAMMER_RECORD", record_variable(programmed)}}},
        {"failed, without a slot or a batch, its unit ID given back",
         failed,
         result_unit_id{"00:1B:44:11:3A:B7", id_state::released},
         {{"PROGRAMMER_RESULT", "failed"},
          {"PROGRAMMER_STATUS", "-101"},
          {"PROGRAMMER_SERIAL", "VK000123"},
          {"PROGRAMMER_LOCATION", "3"},
          {"PROGRAMMER_SLOT", ""},
          {"PROGRAMMER_UNIT_ID", "00:1B:44:11:3A:B7"},
          {"PROGRAMMER_UNIT_ID_STATE", "released"},
          {"PROGRAMMER_MESSAGE", "ERROR: Invalid bootloader image. res: -1"},
          {"PROGRAMMER_SECONDS", "3.612"},
          {"PROGRAMMER_ATTEMPTS", "2"},
          {"PROGRAMMER_SHA256", std::string(64, 'a')},
          {"PROGRAMMER_BATCH", ""},
          {"PROGRAMMER_COUNTER", "17"},
          {"PROGRAMMER_RECORD", record_variable(failed)}}},
        {"interrupted: no status, its unit ID void",
         interrupted,
         result_unit_id{"K-7", id_state::voided},
         {{"PROGRAMMER_RESULT", "interrupted"},
          {"PROGRAMMER_STATUS", ""},
          {"PROGRAMMER_SERIAL", "VK000123"},
          {"PROGRAMMER_LOCATION", "3"},
          {"PROGRAMMER_SLOT", "A3"},
          {"PROGRAMMER_UNIT_ID", "K-7"},
          {"PROGRAMMER_UNIT_ID_STATE", "void"},
          {"PROGRAMMER_MESSAGE", interrupted.message},
          {"PROGRAMMER_SECONDS", "3.612"},
          {"PROGRAMMER_ATTEMPTS", "1"},
          {"PROGRAMMER_SHA256", std::string(64, 'a')},
          {"PROGRAMMER_BATCH", "B-2291"},
          {"PROGRAMMER_COUNTER", "17"},
          {"PROGRAMMER_RECORD", record_variable(interrupted)}}},
        {"never touched, without unit IDs",
         untouched,
         std::nullopt,
         {{"PROGRAMMER_RESULT", "failed"},
          {"PROGRAMMER_STATUS", "-1"},
          {"PROGRAMMER_SERIAL", "VK000123"},
          {"PROGRAMMER_LOCATION", "3"},
          {"PROGRAMMER_SLOT", "A3"},
          {"PROGRAMMER_UNIT_ID", ""},
          {"PROGRAMMER_UNIT_ID_STATE", ""},
          {"PROGRAMMER_MESSAGE", "ERROR: No unit ID left in ids.txt"},
          {"PROGRAMMER_SECONDS", "0.000"},
          {"PROGRAMMER_ATTEMPTS", "0"},
          {"PROGRAMMER_SHA256", std::string(64, 'a')},
          {"PROGRAMMER_BATCH", "B-2291"},
          {"PROGRAMMER_COUNTER", "17"},
          {"PROGRAMMER_RECORD", record_variable(untouched)}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(as_map(result_variables(c.record, c.unit_id)), c.expected) << c.what;
    }
}

TEST(ResultVariables, ADevicesTextLosesEveryByteAShellCouldActOn) {
    const struct {
        std::string device;
        std::string safe;
    } cases[] = {
        {"VK000123", "VK000123"},
        {"VK 01-A_b.c:d/e\\f(g)[h]{i}~'$`;=,*+#@", "VK 01-A_b.c:d/e\\f(g)[h]{i}~'$`;=,*+#@"},
        {"%PATH%!PATH!^&|<>\"", "?PATH??PATH???????"},
        {std::string("a\0b\tc\nd\x7F", 8), "a?b?c?d?"},
        {"Prüfung\xFF", "Pr??fung?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell_safe(c.device), c.safe) << c.device;
    }
}

// The quote, the ampersand and the control byte each become one question mark, in the variable of
// their own and inside the record alike.
TEST(ResultVariables, TheRecordCarriesTheSerialNumberByTheSameRuleAndStaysJson) {
    log_record record = programmed_record();
    record.serial = "VK\"&calc\x01";
    record.message = "ERROR: Cannot write the log C:\\Line 4 & 5\\prod.jsonl: Access is denied";
    const variables vars = as_map(result_variables(record, std::nullopt));
    EXPECT_EQ(vars.at("PROGRAMMER_SERIAL"), "VK??calc?");
    // The rest of the record as the log writes it; only the device's text follows the rule.
    const nlohmann::ordered_json told = nlohmann::ordered_json::parse(vars.at("PROGRAMMER_RECORD"));
    nlohmann::ordered_json logged = nlohmann::ordered_json::parse(log_record_line(record));
    // Only the serial number is replaced before comparing. Assigning to a key that exists keeps
    // its place, which matters because ordered_json also compares the order of keys.
    logged["serial"] = "VK??calc?";
    EXPECT_EQ(told, logged);
    // The message keeps its ampersand and backslashes, since the rule is for the device's text
    // alone.
    EXPECT_EQ(vars.at("PROGRAMMER_MESSAGE"), record.message);
}

// Passes the variables to a real shell and has it echo the serial number back, so the rule is
// tried against the shell's own parsing.
TEST(ResultVariables, ASerialNumberHoldingShellSyntaxRunsNothing) {
    const scratch_folder folder;
    log_record record = programmed_record();
    // It would write the file, were its text parsed; cmd expands %VAR% before it parses a line.
    record.serial = "VK&echo ran>ran|echo ran^!PATH!%PATH%\"<x";
    // The first command is for a POSIX shell, the second for cmd. The unquoted $PROGRAMMER_SERIAL
    // is matched against file names, so its question marks come back only while nothing in the
    // folder fits them. In cmd, nothing stands between %PROGRAMMER_SERIAL% and the ampersand, as
    // echo would print a space there.
    const result<std::unique_ptr<shell_process>, failure_reason> started = shell_process::start(
        {for_shell("cd '" + folder.path("") + "' && echo $PROGRAMMER_SERIAL",
                   "cd /d \"" + folder.path("") +
                       "\" & echo %PROGRAMMER_SERIAL%& echo !PROGRAMMER_SERIAL!"),
         result_variables(record, std::nullopt)});
    ASSERT_TRUE(succeeded(started));
    shell_process* const process = started.value().get();
    std::vector<std::string> lines;
    // The lines are collected while the shell runs. A shell that has not ended within 60 seconds
    // stops the test here.
    ASSERT_TRUE(process->wait(std::chrono::steady_clock::now() + std::chrono::seconds(60),
                              [&](std::string_view line) { lines.emplace_back(line); }));
    const std::string safe = "VK?echo ran?ran?echo ran??PATH??PATH???x";
#ifdef _WIN32
    // Two echoes, one by %VAR% and one by !VAR!, must both print the value, so the shell has to be
    // started with delayed expansion on.
    EXPECT_EQ(lines, (std::vector<std::string>{safe, safe}));
#else
    EXPECT_EQ(lines, std::vector<std::string>{safe});
#endif
    // The text's ">ran" would have created this file in the folder the command changed to.
    EXPECT_FALSE(std::filesystem::exists(path_of_utf8(folder.path("ran"))));
}

}  // namespace
