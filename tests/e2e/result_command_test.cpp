// The command run after each board's result, and what a station says of a socket that fails board
// after board: the variables a command is told, its output and failures, its time limit, a serial
// number that holds shell syntax, the socket warning and the table of sockets.
#include <gmock/gmock.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using variables = std::map<std::string, std::string>;

// The command that writes every PROGRAMMER_ variable as NAME=VALUE, one a line.
std::string dump_variables() {
    return testing_windows() ? "set PROGRAMMER_" : "env | grep ^PROGRAMMER_";
}

// The PROGRAMMER_ variables that the command of the board tagged `tag` wrote, its lines being
// tagged on standard error. A variable left out is empty: cmd lists an empty one, sh too, but a
// missing one would read as empty to either.
variables variables_of(const std::string& err, const std::string& tag) {
    variables found;
    const std::string prefix = "[" + tag + "] PROGRAMMER_";
    for (const std::string& line : lines_of(err)) {
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        const std::string assignment = line.substr(tag.size() + 3);
        const size_t equals = assignment.find('=');
        found[assignment.substr(0, equals)] =
            equals == std::string::npos ? "" : assignment.substr(equals + 1);
    }
    return found;
}

std::string value(const variables& vars, const std::string& name) {
    const auto found = vars.find(name);
    return found == vars.end() ? "" : found->second;
}

// A board at `location` that never answers as a bootloader, and so fails with -101; once `after`
// has left when given, and pulled out once the station closed it.
std::string silent_board(const std::string& serial, int location, const std::string& after = "") {
    return device(BOARD, serial,
                  ", \"location\": " + std::to_string(location) +
                      (after.empty() ? "" : R"(, "after": ")" + after + "\"") +
                      R"(, "present": [[0, "closed"]], "board": {"boots": [{"answers": false}]})");
}

std::string board_at(const std::string& serial, int location, const std::string& extra = "") {
    return device(BOARD, serial, ", \"location\": " + std::to_string(location) + extra);
}

std::string scenario_of(const std::vector<std::string>& devices, const std::string& faults = "") {
    std::string list;
    for (const std::string& d : devices) {
        list += (list.empty() ? "" : ", ") + d;
    }
    return R"({"board": {"programming_time_us": 300}, "devices": [)" + list + "]" +
           (faults.empty() ? "" : R"(, "faults": )" + faults) + "}";
}

// Whether the process runs: it exists and has not ended, as one that no parent reaped yet has.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) {
        return false;
    }
    const size_t name_end = fields.rfind(')');
    return name_end != std::string::npos && name_end + 2 < fields.size() &&
           fields[name_end + 2] != 'Z' && fields[name_end + 2] != 'X';
}

size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == line) {
            return i;
        }
    }
    ADD_FAILURE() << "no line \"" << line << "\"";
    return lines.size();
}

class ResultCommand : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        image_ = make_image(5002);
    }

    std::string image_;
};

TEST_F(ResultCommand, IsToldAProgrammedAndAFailedBoardAndTheRecordThatTheLogKeeps) {
    const std::string slots = (dir_ / "slots.txt").string();
    std::ofstream(slots) << "1 A1\n2 B2\n";
    const std::string log = (dir_ / "log.jsonl").string();
    const run_result r = run({image_, "--watch", "--count", "2", "--slots", slots, "--log", log,
                              "--batch", "B-7", "--on-result", dump_variables()},
                             scenario_of({board_at("VK000001", 1), silent_board("VK000002", 2)}));
    EXPECT_EQ(r.status, os_status(-101)) << r.err;
    std::map<std::string, nlohmann::json> records;
    std::map<std::string, std::string> lines;
    for (const std::string& line : lines_of(read_whole_file(log))) {
        const nlohmann::json record = nlohmann::json::parse(line);
        records[record["serial"]] = record;
        lines[record["serial"]] = line;
    }
    ASSERT_EQ(records.size(), 2u);
    const struct {
        std::string serial, slot, location, result, status, message;
    } boards[] = {
        {"VK000001", "A1", "1", "programmed", "0", ""},
        {"VK000002", "B2", "2", "failed", "-101", "ERROR: Invalid bootloader image. res: -1"},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.serial);
        const variables vars = variables_of(r.err, b.slot + " " + b.serial);
        const nlohmann::json& record = records[b.serial];
        EXPECT_EQ(value(vars, "PROGRAMMER_RESULT"), b.result) << r.err;
        EXPECT_EQ(value(vars, "PROGRAMMER_STATUS"), b.status);
        EXPECT_EQ(value(vars, "PROGRAMMER_SERIAL"), b.serial);
        EXPECT_EQ(value(vars, "PROGRAMMER_LOCATION"), b.location);
        EXPECT_EQ(value(vars, "PROGRAMMER_SLOT"), b.slot);
        EXPECT_EQ(value(vars, "PROGRAMMER_UNIT_ID"), "");
        EXPECT_EQ(value(vars, "PROGRAMMER_UNIT_ID_STATE"), "");
        EXPECT_EQ(value(vars, "PROGRAMMER_MESSAGE"), b.message);
        EXPECT_EQ(value(vars, "PROGRAMMER_ATTEMPTS"), "1");
        EXPECT_EQ(value(vars, "PROGRAMMER_SHA256"), sha256_of_file(image_));
        EXPECT_EQ(value(vars, "PROGRAMMER_BATCH"), "B-7");
        EXPECT_EQ(value(vars, "PROGRAMMER_COUNTER"), std::to_string(int{record["counter"]}));
        EXPECT_NEAR(std::stod(value(vars, "PROGRAMMER_SECONDS")), double{record["seconds"]}, 0.001);
        // One record, one time: the very line that the log holds.
        EXPECT_EQ(value(vars, "PROGRAMMER_RECORD"), lines[b.serial]);
    }
}

TEST_F(ResultCommand, IsToldAnInterruptedBoardAfterTheInterruption) {
    // Twenty chunks at 200 ms each: seconds in which to stop it.
    const std::string image = make_image(81920, "slow.bin");
    live_run run(dir_, {image, "--on-result", dump_variables()},
                 R"({"board": {"programming_time_us": 200000}})", output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Programmed size: 81920"));
    run.send(SIGINT);
    const run_result r = run.finish();
    const std::smatch tag = [&] {
        std::smatch m;
        static const std::regex first_tag(R"(\[([^\]]+)\] PROGRAMMER_)");
        std::regex_search(r.err, m, first_tag);
        return m;
    }();
    ASSERT_FALSE(tag.empty()) << "the command was not run: " << r.err;
    const variables vars = variables_of(r.err, tag[1]);
    EXPECT_EQ(value(vars, "PROGRAMMER_RESULT"), "interrupted") << r.err;
    EXPECT_EQ(value(vars, "PROGRAMMER_STATUS"), "");
    EXPECT_EQ(value(vars, "PROGRAMMER_MESSAGE"),
              "ERROR: Interrupted. The board may hold an incomplete image; run the programmer "
              "again.");
    EXPECT_EQ(value(vars, "PROGRAMMER_BATCH"), "");
    EXPECT_THAT(value(vars, "PROGRAMMER_RECORD"), HasSubstr(R"("interrupted": true)"));
}

TEST_F(ResultCommand, ThatFailsIsWarnedOfAndLeavesTheResultAndTheStatus) {
    const run_result r =
        run({image_, "--on-result",
             testing_windows() ? "echo uploading& exit 3" : "echo uploading; exit 3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_success_out(image_, 5002));
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_THAT(err[0], ::testing::MatchesRegex(R"(\[[^ ]+\] uploading *)"));
    EXPECT_THAT(err[1], ::testing::MatchesRegex(
                            R"(WARNING: The result command for \[[^ ]+\] ended with status 3)"));
}

TEST_F(ResultCommand, ASerialNumberHoldingShellSyntaxRunsNothing) {
    // cmd expands %VAR% before it parses the line, and !VAR! once more under /v:on: the serial
    // number's own syntax must reach neither shell.
    const std::string serial = "%OS%!OS!&echo>p";
    const std::string command =
        testing_windows() ? "echo %PROGRAMMER_SERIAL%" : "echo $PROGRAMMER_SERIAL";
    const run_result r =
        run({image_, "--on-result", command}, R"({"devices": [)" + device(BOARD, serial) + "]}");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "[" + serial + "] ?OS??OS??echo?p\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "p")) << "the serial number ran a redirection";
}

TEST_F(ResultCommand, ThatHangsIsEndedWithAllItStartedAfterItsLimitWhileTheNextBoardsGoOn) {
    // The one slow test: the real limit of 30 s. The first board's command starts a child that
    // would outlive it, and waits; the second board arrives once the first has left.
    const std::string command =
        testing_windows()
            ? "(if !PROGRAMMER_COUNTER!==1 ping -n 100 127.0.0.1 >nul) & echo done "
              "!PROGRAMMER_COUNTER!"
            : "if [ \"$PROGRAMMER_COUNTER\" = 1 ]; then sleep 100 & echo $! > child.pid; wait; "
              "fi; echo done $PROGRAMMER_COUNTER";
    const auto started = std::chrono::steady_clock::now();
    live_run run(
        dir_, {image_, "--watch", "--count", "2", "--on-result", command},
        scenario_of({board_at("VK000001", 1, R"(, "present": [[0, "closed"]])"),
                     board_at("VK000002", 1, R"(, "after": "VK000001", "present": [[0, null]])")}),
        output_setup::merged);
    const run_result r = run.finish();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty()) << "status " << r.status << ", standard error:\n" << r.err;
    const size_t second = index_of(lines, "[1 VK000002] programmed");
    const size_t ended =
        index_of(lines, "WARNING: The result command for [1 VK000001] was ended after 30 s");
    const size_t next = index_of(lines, "[1 VK000002] done 2");
    EXPECT_LT(second, ended) << "the next board waited for the command:\n" << r.out;
    EXPECT_LT(ended, next) << r.out;
    EXPECT_EQ(lines.back(), "2 programmed, 0 failed") << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("[1 VK000001] done"))) << r.out;
    EXPECT_GE(took, std::chrono::seconds(30));
    if (!testing_windows()) {
        std::ifstream pid_file(dir_ / "child.pid");
        pid_t child = 0;
        ASSERT_TRUE(pid_file >> child) << "the command started no child";
        EXPECT_FALSE(running(child)) << "the command's child outlived it";
    }
}

class SocketHealth : public ResultCommand {
protected:
    // Four boards one after another in socket 1 that each fail on their first chunk (-1), then
    // one programmed there and one in socket 2, which start only then so that their lines cannot
    // come between a result and its warning.
    std::string failing_socket() const {
        const char* const pulled_when_done = R"(, "present": [[0, "closed"]])";
        const char* const after_the_fourth = R"(, "after": "VK000004", "present": [[0, null]])";
        std::vector<std::string> devices;
        std::string faults;
        for (int i = 1; i <= 4; ++i) {
            const std::string serial = "VK00000" + std::to_string(i);
            const std::string after =
                i == 1 ? "" : R"(, "after": "VK00000)" + std::to_string(i - 1) + "\"";
            devices.push_back(board_at(serial, 1, after + pulled_when_done));
            faults += std::string(faults.empty() ? "" : ", ") +
                      R"({"call": "FT_WritePipe", "pipe": 2, "nth": 1, "status": 32, "serial": ")" +
                      serial + "\"}";
        }
        devices.push_back(board_at("VK000005", 1, after_the_fourth));
        devices.push_back(board_at("VK000009", 2, after_the_fourth));
        return scenario_of(devices, "[" + faults + "]");
    }
};

TEST_F(SocketHealth, AStationWarnsAfterTheThirdFailedBoardOnceAndEndsWithItsSockets) {
    live_run run(dir_, {image_, "--watch", "--count", "6"}, failing_socket(), output_setup::merged);
    const run_result r = run.finish();
    EXPECT_EQ(r.status, os_status(-1)) << r.out;
    const std::vector<std::string> lines = lines_of(r.out);
    const std::string warning = "WARNING: Socket 1 failed 3 boards in a row; check the fixture";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1) << r.out;
    const size_t said = index_of(lines, warning);
    const size_t third = static_cast<size_t>(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line) {
                         return line.rfind("[1 VK000003] failed (status -1)", 0) == 0;
                     }) -
        lines.begin());
    ASSERT_LT(third + 1, lines.size());
    EXPECT_THAT(lines[third + 1], ::testing::MatchesRegex("[0-9] programmed, 3 failed")) << r.out;
    EXPECT_EQ(said, third + 2) << "said right after the third failure's counts line:\n" << r.out;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                ::testing::ElementsAre(
                    ::testing::MatchesRegex("Socket +Programmed +Failed +First pass +Median s"),
                    ::testing::MatchesRegex("1 +1 +4 +20\\.0% +[0-9]+\\.[0-9][0-9]"),
                    ::testing::MatchesRegex("2 +1 +0 +100\\.0% +[0-9]+\\.[0-9][0-9]"),
                    "2 programmed, 4 failed"))
        << r.out;
}

TEST_F(SocketHealth, JsonTellsTheWarningAsAnEventAndHasNoTable) {
    const run_result r = run({image_, "--watch", "--count", "6", "--json"}, failing_socket());
    EXPECT_EQ(r.status, os_status(-1)) << r.err;
    std::vector<nlohmann::ordered_json> warnings;
    size_t results_before = 0;
    for (const std::string& line : lines_of(r.out)) {
        const nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
        ASSERT_TRUE(event.is_object()) << "not JSON: " << line;
        if (event.value("event", "") == "socket_warning") {
            warnings.push_back(event);
        } else if (warnings.empty() && event.value("event", "") == "failed" &&
                   event.value("location", 0) == 1) {
            ++results_before;
        }
    }
    ASSERT_EQ(warnings.size(), 1u) << r.out;
    EXPECT_EQ(warnings[0].dump(), R"({"location":1,"event":"socket_warning","failures":3})");
    EXPECT_EQ(results_before, 3u) << r.out;
    EXPECT_THAT(r.err, Not(HasSubstr("Socket")));
}

}  // namespace
