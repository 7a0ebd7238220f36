// The station: boards plugged in one after another, replugged, swapped and pulled out, twins,
// named sockets, many sockets, and how it ends; and --location in runs of the boards present.
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// A board in a socket during some windows of time ("[[0, null]]" by default: always).
std::string plugged(const std::string& serial, int location,
                    const std::string& windows = "[[0, null]]") {
    return device(BOARD, serial,
                  ", \"location\": " + std::to_string(location) + ", \"present\": " + windows);
}

// A board put into a socket once `earlier` has left for the last time, during windows counted
// from then.
std::string following(const std::string& serial, int location, const std::string& earlier,
                      const std::string& windows) {
    return device(BOARD, serial,
                  ", \"location\": " + std::to_string(location) + R"(, "after": ")" + earlier +
                      R"(", "present": )" + windows);
}

// Windows that end as the station closes the board, as an operator takes out a board that is
// done: the next counted from that moment.
const char PULLED_OUT_WHEN_DONE[] = R"([[0, "closed"]])";

// `faults`, when given, is the scenario's list of faults.
std::string scenario_of(const std::vector<std::string>& devices,
                        const std::string& board = R"({"programming_time_us": 300})",
                        const std::string& faults = "") {
    std::string list;
    for (const std::string& d : devices) {
        list += (list.empty() ? "" : ", ") + d;
    }
    return R"({"board": )" + board + R"(, "devices": [)" + list + "]" +
           (faults.empty() ? "" : R"(, "faults": )" + faults) + "}";
}

// The lines of one tag, without it, in order.
std::vector<std::string> tagged_lines(const std::string& text, const std::string& tag) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("[" + tag + "] ", 0) == 0) {
            lines.push_back(line.substr(tag.size() + 3));
        }
    }
    return lines;
}

// `text` with "[TAG] " before every line.
std::string with_tag(const std::string& tag, const std::string& text) {
    std::string tagged;
    for (const std::string& line : lines_of(text)) {
        tagged += "[" + tag + "] " + line + "\n";
    }
    return tagged;
}

// What the station says of a socket's board, its own run's lines left out.
std::vector<std::string> story_of(const std::string& text, const std::string& tag) {
    std::vector<std::string> story;
    for (const std::string& line : tagged_lines(text, tag)) {
        if (line == "arrived" || line == "left" || line == "programmed" || line == "interrupted" ||
            line.rfind("failed (status", 0) == 0) {
            story.push_back(line);
        }
    }
    return story;
}

size_t opens_of(const std::string& trace, const std::string& serial) {
    size_t opens = 0;
    for (const trace_line& line : parse_trace(trace)) {
        if (line.name == "FT_Create" && line.fields.count("serial") != 0 &&
            line.fields.at("serial") == serial && line.status == 0) {
            ++opens;
        }
    }
    return opens;
}

class Station : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        flash_per_board_ = true;
        image_ = make_image(5002);
    }

    std::string padded_image() const { return image_bytes(5002) + std::string(2, '\0'); }

    // The station's standard output opens with the image lines and ends with the counts line.
    void expect_frame(const run_result& r, const std::string& counts) {
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], "Reading file " + image_);
        EXPECT_EQ(lines[1], "Preparing to program 5004 bytes");
        EXPECT_EQ(lines.back(), counts) << r.out;
    }

    std::string image_;
};

TEST_F(Station, ProgramsEachBoardOnceAsItArrivesAndNotAgainWhileItStays) {
    const run_result r =
        run({image_, "--watch", "--count", "3"},
            scenario_of({plugged("VK000001", 1), plugged("VK000002", 2, "[[1500, null]]"),
                         plugged("VK000003", 3, "[[3000, null]]")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_frame(r, "3 programmed, 0 failed");
    for (const auto& [tag, serial] : std::map<std::string, std::string>{
             {"1 VK000001", "VK000001"}, {"2 VK000002", "VK000002"}, {"3 VK000003", "VK000003"}}) {
        EXPECT_THAT(story_of(r.out, tag), ElementsAreArray({"arrived", "programmed"})) << tag;
        EXPECT_EQ(opens_of(r.trace, serial), 1u) << serial;
        EXPECT_TRUE(flash_of(serial) == padded_image()) << serial;
    }
    // A counts line follows every result.
    const std::vector<std::string> lines = lines_of(r.out);
    size_t counts = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].ends_with("] programmed")) {
            EXPECT_THAT(lines[i + 1], ::testing::MatchesRegex("[0-9] programmed, 0 failed"));
            ++counts;
        }
    }
    EXPECT_EQ(counts, 3u);
}

TEST_F(Station, AReplugAndANewBoardInTheSameSocketAreProgrammedAgain) {
    // Each board is pulled out once the station is done with it, however long that took, and the
    // next one put in a second later.
    const run_result r =
        run({image_, "--watch", "--count", "3"},
            scenario_of({plugged("VK000001", 4, R"([[0, "closed"], [1000, "closed"]])"),
                         following("VK000002", 4, "VK000001", "[[1000, null]]")}));
    EXPECT_EQ(r.status, 0) << r.err;
    expect_frame(r, "3 programmed, 0 failed");
    EXPECT_THAT(story_of(r.out, "4 VK000001"), ElementsAreArray({"arrived", "programmed", "left",
                                                                 "arrived", "programmed", "left"}));
    EXPECT_THAT(story_of(r.out, "4 VK000002"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_EQ(opens_of(r.trace, "VK000001"), 2u);
    EXPECT_TRUE(flash_of("VK000001") == padded_image()) << "the second run's image alone";
    EXPECT_TRUE(flash_of("VK000002") == padded_image());
}

// The trace's listings, in order, as the count each found.
std::vector<std::string> listing_counts_between(const std::string& trace, const std::string& from,
                                                const std::string& to) {
    std::vector<std::string> counts;
    bool within = false;
    for (const trace_line& line : parse_trace(trace)) {
        within = within || line.name == from;
        if (within && line.name == "FT_CreateDeviceInfoList") {
            counts.push_back(line.fields.at("count"));
        }
        if (within && line.name == to) {
            break;
        }
    }
    return counts;
}

TEST_F(Station, ABoardMissingFromAReadingDuringItsRunIsTheSameBoard) {
    // Five chunks of a fifth of a second each; as the second is written the list leaves the board
    // out of the next two readings, fewer than make it gone, mid-image however long the run took
    // to get there. The second board comes once the first is taken out, so that the first is
    // the only one those readings would show.
    const std::string image = make_image(20000, "five_chunks.bin");
    const run_result r =
        run({image, "--watch", "--count", "2"},
            scenario_of({plugged("VK000001", 1, PULLED_OUT_WHEN_DONE),
                         following("VK000002", 2, "VK000001", "[[0, null]]")},
                        R"({"programming_time_us": 200000})",
                        R"([{"call": "FT_WritePipe", "serial": "VK000001", "pipe": 2, "nth": 2,
                         "unlist": 2}])"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Taken out once done, it may be told gone before the station ends.
    EXPECT_THAT(story_of(r.out, "1 VK000001"),
                ::testing::AnyOf(ElementsAreArray({"arrived", "programmed"}),
                                 ElementsAreArray({"arrived", "programmed", "left"})));
    EXPECT_THAT(story_of(r.out, "2 VK000002"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_EQ(opens_of(r.trace, "VK000001"), 1u);
    EXPECT_THAT(listing_counts_between(r.trace, "FT_Create", "FT_Close"), ::testing::Contains("0"))
        << "a reading during its run left it out";
}

TEST_F(Station, ABoardReseatedFasterThanThreeReadingsIsNotProgrammedAgain) {
    // Its run ends some 3.7 s after it arrived; it is out of its socket for 150 ms at 5.5 s.
    const run_result r = run({image_, "--watch", "--count", "2"},
                             scenario_of({plugged("VK000001", 1, "[[0, 5500], [5650, null]]"),
                                          plugged("VK000002", 2, "[[7000, null]]")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(story_of(r.out, "1 VK000001"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_THAT(story_of(r.out, "2 VK000002"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_EQ(opens_of(r.trace, "VK000001"), 1u);
    EXPECT_THAT(r.trace, HasSubstr("device left serial=VK000001"));
}

TEST_F(Station, ABoardPulledOutMidRunFailsAndTheStationGoesOn) {
    // Five chunks: the board is pulled out as the third is written, mid-image however long the
    // run took to get there.
    const std::string image = make_image(20000, "five_chunks.bin");
    const run_result r =
        run({image, "--watch", "--count", "2"},
            scenario_of({plugged("VK000001", 1), plugged("VK000002", 2, "[[4000, null]]")},
                        R"({"programming_time_us": 300})",
                        R"([{"call": "FT_WritePipe", "serial": "VK000001", "pipe": 2, "nth": 3,
                         "leave": true}])"));
    EXPECT_EQ(r.status, os_status(-200)) << r.err;
    const std::string access = register_error("read_register(conn, REG_CONTROL, value)", 2);
    EXPECT_THAT(
        story_of(r.out, "1 VK000001"),
        ElementsAreArray(std::vector<std::string>{
            "arrived", "failed (status -200): The board was disconnected during programming.",
            "left"}));
    EXPECT_THAT(r.err, HasSubstr(with_tag("1 VK000001",
                                          access + "\nERROR: The board was disconnected during "
                                                   "programming.\n")))
        << "the disconnection said on a line of its own after the failure";
    EXPECT_EQ(flash_of("VK000001").size(), 2u * 4096) << "two chunks of five taken";
    EXPECT_THAT(story_of(r.out, "2 VK000002"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_EQ(lines_of(r.out).back(), "1 programmed, 1 failed");
}

TEST_F(Station, NamesItsSocketsInTagsAndInJson) {
    const std::string slots = (dir_ / "slots.txt").string();
    std::ofstream(slots) << "# the left tray\n7 A3\n";
    const std::string scenario = scenario_of({plugged("VK000001", 7), plugged("VK000002", 8)});
    const run_result text = run({image_, "--watch", "--count", "2", "--slots", slots}, scenario);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(story_of(text.out, "A3 VK000001"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_THAT(story_of(text.out, "8 VK000002"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_THAT(tagged_lines(text.out, "A3 VK000001"), ::testing::Contains("Progress: 100%"));

    const run_result json =
        run({image_, "--watch", "--count", "2", "--slots", slots, "--json"}, scenario);
    EXPECT_EQ(json.status, 0) << json.err;
    // Every event of a board names its socket, and its slot where the socket has a name.
    std::vector<std::string> events;
    for (const std::string& line : lines_of(json.out)) {
        const nlohmann::json event = nlohmann::json::parse(line);
        const std::string head = line.substr(0, line.find(", \"event\""));
        EXPECT_EQ(head, event["serial"] == "VK000001"
                            ? R"({"serial": "VK000001", "location": 7, "slot": "A3")"
                            : R"({"serial": "VK000002", "location": 8)")
            << line;
        const std::string name = event["event"];
        if (name == "arrived" || name == "done" || name == "start") {
            events.push_back(event["serial"].get<std::string>() + " " + name);
        }
    }
    std::sort(events.begin(), events.end());
    EXPECT_THAT(events, ElementsAreArray({"VK000001 arrived", "VK000001 done", "VK000001 start",
                                          "VK000002 arrived", "VK000002 done", "VK000002 start"}));
}

TEST_F(Station, TwinsAreRefusedUntilOnlyOneIsLeftAndABoardWithoutSerialIsNamed) {
    const run_result r =
        run({image_, "--watch", "--count", "2"},
            scenario_of({plugged("TWIN", 1), plugged("TWIN", 2, "[[0, 4000]]"),
                         device(BOARD, "", R"(, "location": 3)"), plugged("VK000004", 4)}));
    EXPECT_EQ(r.status, os_status(-100)) << "refused boards fail the station if nothing else did";
    EXPECT_EQ(r.err,
              "ERROR: Two boards report serial number TWIN; give each its own serial number\n"
              "WARNING: The board at location 3 reports no serial number and is skipped\n");
    EXPECT_THAT(story_of(r.out, "4 VK000004"), ElementsAreArray({"arrived", "programmed"}));
    // Once its twin is gone, the one left is programmed.
    EXPECT_THAT(story_of(r.out, "1 TWIN"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_EQ(story_of(r.out, "2 TWIN"), std::vector<std::string>{});
    EXPECT_EQ(lines_of(r.out).back(), "2 programmed, 0 failed");
}

TEST_F(Station, ListsThatCannotBeReadAreToldOnceAndTheStationGoesOn) {
    const run_result r =
        run({image_, "--watch", "--count", "1"},
            R"({"devices": [)" + plugged("VK000001", 1, "[[500, null]]") +
                R"(], "faults": [{"call": "FT_CreateDeviceInfoList", "nth": 2, "status": 32},
                                 {"call": "FT_CreateDeviceInfoList", "nth": 3, "status": 32}]})");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "ERROR: Could not read the device list; the station goes on trying\n"
              "The device list can be read again\n");
    EXPECT_THAT(story_of(r.out, "1 VK000001"), ElementsAreArray({"arrived", "programmed"}));
}

TEST_F(Station, WatchesManySocketsAtOnce) {
    // In each socket a board, then another half a second after the first was taken out once done.
    std::vector<std::string> devices;
    for (int socket = 1; socket <= 8; ++socket) {
        const std::string first = "VK" + std::to_string(socket * 10);
        devices.push_back(
            plugged(first, socket, "[[" + std::to_string(socket * 100) + R"(, "closed"]])"));
        devices.push_back(following("VK" + std::to_string(socket * 10 + 1), socket, first,
                                    R"([[500, "closed"]])"));
    }
    const run_result r = run({image_, "--watch", "--count", "16"}, scenario_of(devices));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), "16 programmed, 0 failed");
    for (int socket = 1; socket <= 8; ++socket) {
        for (int turn = 0; turn < 2; ++turn) {
            const std::string serial = "VK" + std::to_string(socket * 10 + turn);
            EXPECT_EQ(opens_of(r.trace, serial), 1u) << serial;
            EXPECT_TRUE(flash_of(serial) == padded_image()) << serial;
        }
    }
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A board that takes its first chunk and is never ready for the next: its row counts the seconds
// from the tenth on, every form warns of it once at the sixtieth, its polls are paced meanwhile,
// and its time limit fails it. The test waits out that minute once, every form in a run of its
// own at the same time.
TEST_F(Station, ABoardThatMakesNoProgressIsShownWarnedOfOnceAndFailedAtItsTimeLimit) {
    const std::string scenario =
        scenario_of({plugged("VK000001", 1)}, R"({"programming_time_us": 4000000000})");
    const std::vector<std::string> args = {image_, "--watch", "--count", "1", "--time-limit", "65"};
    const std::map<std::string, output_setup> forms = {
        {"lines", output_setup::files},
        {"rows", output_setup::terminal_both},
        {"json", output_setup::files},
    };
    std::map<std::string, std::unique_ptr<live_run>> runs;
    for (const auto& [form, setup] : forms) {
        std::filesystem::create_directories(dir_ / form);
        std::vector<std::string> form_args = args;
        if (form == "json") {
            form_args.push_back("--json");
        }
        runs[form] = std::make_unique<live_run>(dir_ / form, form_args, scenario, setup);
    }
    std::map<std::string, run_result> results;
    for (auto& [form, run] : runs) {
        results[form] = run->finish();
        EXPECT_EQ(results[form].status, os_status(-200)) << form << ": " << results[form].err;
    }
    const std::string warning = "[1 VK000001] WARNING: The board has made no progress for 60 s\n";
    const std::string limit = "[1 VK000001] ERROR: The board did not finish within 65 s\n";

    const run_result& lines = results["lines"];
    EXPECT_EQ(lines.err, warning + limit);
    EXPECT_THAT(
        story_of(lines.out, "1 VK000001"),
        ElementsAreArray(
            {"arrived", "failed (status -200): ERROR: The board did not finish within 65 s"}));

    const run_result& json = results["json"];
    EXPECT_EQ(json.err, warning + limit);
    std::vector<std::string> events;
    for (const std::string& line : lines_of(json.out)) {
        const std::string name = nlohmann::json::parse(line)["event"];
        events.push_back(name);
        if (name == "stalled") {
            EXPECT_EQ(
                line,
                R"({"serial": "VK000001", "location": 1, "event": "stalled", "seconds": 60})");
        }
    }
    EXPECT_THAT(events, ElementsAreArray({"arrived", "start", "bootloader", "stalled", "failed"}));

    // The row said how long, counting up from the tenth second; the warning came above it once.
    const std::string& screen = results["rows"].out;
    std::vector<int> shown;
    const std::regex waiting("waiting ([0-9]+) s");
    for (auto it = std::sregex_iterator(screen.begin(), screen.end(), waiting);
         it != std::sregex_iterator(); ++it) {
        shown.push_back(std::stoi((*it)[1]));
    }
    ASSERT_FALSE(shown.empty()) << screen;
    // A painter held up for a second would draw the eleventh first.
    EXPECT_GE(shown.front(), 10);
    EXPECT_LT(shown.front(), 20);
    EXPECT_GE(shown.back(), 60);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Its word is coloured on a terminal.
    EXPECT_EQ(occurrences(screen, ": The board has made no progress for 60 s"), 1u);
    EXPECT_THAT(screen, HasSubstr("ERROR: The board did not finish within 65 s"));

    // Once the wait was long, at most one register read every 5 ms.
    const std::vector<trace_line> trace = parse_trace(lines.trace);
    const auto chunk = std::find_if(trace.begin(), trace.end(), [](const trace_line& line) {
        return line.name == "board chunk";
    });
    ASSERT_NE(chunk, trace.end());
    const int64_t from = chunk->t_us + 1000000;
    int64_t to = from;
    size_t reads = 0;
    for (const trace_line& line : trace) {
        if (line.t_us >= from && line.name == "FT_WritePipe" && line.fields.at("pipe") == "0x03") {
            ++reads;
            to = line.t_us;
        }
    }
    EXPECT_GT(to - from, 50000000) << "the board was polled until its time limit";
    EXPECT_LE(reads, static_cast<size_t>((to - from) / 5000 + 1));
}

// The first request lets the boards being programmed finish and takes no more; the counts line
// follows, and the program ends as the signal would end it. A second stops them at once.
TEST_F(Station, EndsAShiftWithoutCuttingBoardsOff) {
    // The second board is plugged in once the test has seen the station take the request, so
    // that it comes after it whatever the timing.
    const std::filesystem::path plug = dir_ / "plug_VK000002";
    const std::string second =
        device(BOARD, "VK000002", R"(, "location": 2, "after_file": ")" + plug.string() + "\"");
    const std::string image = make_image(20000, "five_chunks.bin");
    const int interrupted =
        testing_windows() ? os_status(static_cast<int>(0xC000013A)) : 1000 + SIGINT;
    {
        live_run run(
            dir_, {image, "--watch"},
            scenario_of({plugged("VK000001", 1), second}, R"({"programming_time_us": 150000})"),
            output_setup::files);
        ASSERT_TRUE(run.wait_for_output("[1 VK000001] Programmed size"));
        run.send(SIGINT);
        ASSERT_TRUE(run.wait_for_error("press Ctrl-C again"));
        std::ofstream(plug) << "";
        const run_result r = run.finish();
        EXPECT_EQ(r.status, interrupted);
        EXPECT_EQ(r.err, "Finishing 1 board; press Ctrl-C again to stop them now\n");
        EXPECT_THAT(story_of(r.out, "1 VK000001"), ElementsAreArray({"arrived", "programmed"}));
        EXPECT_EQ(story_of(r.out, "2 VK000002"), std::vector<std::string>{}) << "taken no more";
        EXPECT_EQ(lines_of(r.out).back(), "1 programmed, 0 failed");
    }
    {
        // A board that would take seconds more, so that the second request surely comes while it
        // is being programmed.
        std::filesystem::remove(plug);
        live_run run(
            dir_, {image, "--watch"},
            scenario_of({plugged("VK000001", 1), second}, R"({"programming_time_us": 1000000})"),
            output_setup::files);
        ASSERT_TRUE(run.wait_for_output("[1 VK000001] Programmed size"));
        run.send(SIGINT);
        // Signals sent together would merge into one, as keys pressed together never do.
        ASSERT_TRUE(run.wait_for_error("press Ctrl-C again"));
        run.send(SIGINT);
        const run_result r = run.finish();
        EXPECT_EQ(r.status, interrupted);
        EXPECT_THAT(story_of(r.out, "1 VK000001"), ElementsAreArray({"arrived", "interrupted"}));
        EXPECT_EQ(lines_of(r.out).back(), "0 programmed, 1 failed");
        EXPECT_THAT(r.err, HasSubstr("[1 VK000001] ERROR: Interrupted."));
    }
}

// A closed terminal hangs up twice, once through the shell and once from the kernel: the station
// takes no more boards and lets the one in progress finish, programmed and recorded.
TEST_F(Station, AHangUpTwiceLetsTheBoardInProgressFinish) {
    if (testing_windows()) {
        GTEST_SKIP() << "Windows has no hang-up; a closed console stops the boards";
    }
    const std::string image = make_image(20000, "five_chunks.bin");
    const std::filesystem::path log = dir_ / "shift.jsonl";
    live_run run(dir_, {image, "--watch", "--log", log.string()},
                 scenario_of({plugged("VK000001", 1)}, R"({"programming_time_us": 300000})"),
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("[1 VK000001] Programmed size"));
    run.send(SIGHUP);
    ASSERT_TRUE(run.wait_for_error("press Ctrl-C again"));
    run.send(SIGHUP);
    const run_result r = run.finish();
    EXPECT_EQ(r.status, 1000 + SIGHUP);
    EXPECT_EQ(r.err, "Finishing 1 board; press Ctrl-C again to stop them now\n");
    EXPECT_THAT(story_of(r.out, "1 VK000001"), ElementsAreArray({"arrived", "programmed"}));
    EXPECT_EQ(lines_of(r.out).back(), "1 programmed, 0 failed");
    EXPECT_TRUE(r.flash == image_bytes(20000)) << "flash differs";
    const std::vector<std::string> records = lines_of(read_whole_file(log));
    ASSERT_EQ(records.size(), 1u) << read_whole_file(log);
    const nlohmann::json record = nlohmann::json::parse(records[0]);
    EXPECT_EQ(record["serial"], "VK000001");
    EXPECT_EQ(record["status"], 0);
}

// The end of a Windows session gives the program a few seconds: the boards stop at once instead
// of finishing, each is closed and recorded as interrupted, and only then does the program let
// the session end. Ending wine's session ends every program in its prefix, so this runs alone.
using SessionEnd = Station;

TEST_F(SessionEnd, StopsTheBoardsAtOnceAndRecordsThem) {
    if (!testing_windows() || !running_alone()) {
        GTEST_SKIP() << "ends the wine session: run alone, against the Windows build";
    }
    const std::filesystem::path log = dir_ / "shift.jsonl";
    // Boards that would take minutes to finish.
    live_run run(dir_, {image_, "--watch", "--log", log.string()},
                 scenario_of({plugged("VK000001", 1), plugged("VK000002", 2)},
                             R"({"finishing_time_us": 600000000})"),
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("[1 VK000001] Waiting for programmer to finish"));
    ASSERT_TRUE(run.wait_for_output("[2 VK000002] Waiting for programmer to finish"));
    ASSERT_TRUE(end_wine_session());
    const run_result r = run.finish();
    // The program's own end, or the system's once the program let the session end.
    EXPECT_THAT(r.status, ::testing::AnyOf(0, os_status(static_cast<int>(0xC000013A))));
    EXPECT_THAT(r.err, Not(HasSubstr("Finishing")));
    const std::vector<trace_line> trace = parse_trace(r.trace);
    for (const std::string serial : {"VK000001", "VK000002"}) {
        const std::string tag = serial == "VK000001" ? "1 " + serial : "2 " + serial;
        EXPECT_THAT(story_of(r.out, tag), ElementsAreArray({"arrived", "interrupted"})) << tag;
        EXPECT_THAT(r.err, HasSubstr("[" + tag + "] ERROR: Interrupted.")) << tag;
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(),
                                [&](const trace_line& line) {
                                    return line.name == "FT_Close" &&
                                           line.fields.count("dev") != 0 &&
                                           line.fields.at("dev") == serial;
                                }))
            << serial << " closed";
    }
    EXPECT_EQ(lines_of(r.out).back(), "0 programmed, 2 failed");
    const std::vector<std::string> records = lines_of(read_whole_file(log));
    ASSERT_EQ(records.size(), 2u) << read_whole_file(log);
    for (const std::string& line : records) {
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_TRUE(record["status"].is_null()) << line;
        EXPECT_EQ(record["interrupted"], true) << line;
    }
}

// A station started with an empty fixture settles on the library flavour that lists its first
// board, not on the one it tried last while there was none.
TEST_F(Station, OnWindowsTakesTheFlavourThatListsTheFirstBoard) {
    if (!testing_windows()) {
        GTEST_SKIP() << "the WinUSB flavour of the library exists on Windows only";
    }
    const std::string scenario = scenario_of({plugged("VK000001", 1, "[[1500, null]]")});
    for (const library lib : {library::simulated_then_winusb_lists_nothing,
                              library::lists_nothing_then_winusb_simulated}) {
        const run_result r = run({image_, "--watch", "--count", "1"}, scenario, lib);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(story_of(r.out, "1 VK000001"), ElementsAreArray({"arrived", "programmed"}));
    }
}

using BoardsByLocation = Station;

TEST_F(BoardsByLocation, OneBoardRunsAsASingleRunAndAnEmptyLocationIsRefused) {
    flash_per_board_ = false;
    const std::string scenario = scenario_of({plugged("VK000001", 11), plugged("VK000002", 12)});
    const run_result one = run({image_, "--location", "12"}, scenario);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, expected_success_out(image_, 5002));
    EXPECT_EQ(opens_of(one.trace, "VK000002"), 1u);
    EXPECT_EQ(opens_of(one.trace, "VK000001"), 0u);

    const run_result refused = run({image_, "--location", "12,13"}, scenario);
    EXPECT_EQ(refused.status, os_status(-100));
    EXPECT_EQ(refused.err, "ERROR: No Vornelikon device at location 13\n");
    EXPECT_EQ(opens_of(refused.trace, "VK000002"), 0u) << "nothing touched";
}

TEST_F(BoardsByLocation, TwinsAreLeftOutOfAllAndTheOthersGoOn) {
    const run_result r =
        run({image_, "--all"},
            scenario_of({plugged("TWIN", 1), plugged("VK000002", 2), plugged("TWIN", 3)}));
    EXPECT_EQ(r.status, os_status(-100));
    EXPECT_EQ(r.err,
              "ERROR: Two boards report serial number TWIN; give each its own serial number\n");
    EXPECT_EQ(opens_of(r.trace, "TWIN"), 0u);
    EXPECT_EQ(opens_of(r.trace, "VK000002"), 1u);
    EXPECT_EQ(r.out, expected_success_out(image_, 5002)) << "the one board left runs alone";
}

}  // namespace
