// Runs that program several simulated boards at once: each board's output, its flash and its
// connection, the summary, the JSON events and the exit status.
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::ElementsAreArray;

// The order matters: the scenario lists its devices in it, SERIALS[1] is the board that can get
// settings of its own, and the expected summaries follow it.
const std::vector<std::string> SERIALS = {"VK000001", "VK000002", "VK000003"};

// Three boards with the settings of `every_board`, the second with its own on top.
std::string three_boards(const std::string& second_board = "", const std::string& faults = "",
                         const std::string& every_board = R"({"programming_time_us": 300})") {
    // The arguments are JSON text pasted in as it stands, so they must be well formed. An empty
    // `second_board` or `faults` leaves its key out altogether rather than writing an empty value.
    std::string devices;
    for (const std::string& serial : SERIALS) {
        // The first operand is made a std::string because two character pointers cannot be added.
        // The closing brace of the object waits until the second board's settings are in.
        devices += std::string(devices.empty() ? "" : ", ") + R"({"serial": ")" + serial + "\"";
        if (serial == SERIALS[1] && !second_board.empty()) {
            devices += R"(, "board": )" + second_board;
        }
        devices += "}";
    }
    return R"({"devices": [)" + devices + R"(], "board": )" + every_board +
           (faults.empty() ? "" : R"(, "faults": )" + faults) + "}";
}

// Takes the lines by value, so a shared constant such as PROGRAMMED_5002 stays as it is and can
// serve for the next board.
std::vector<std::string> with(std::vector<std::string> lines, const std::string& last) {
    lines.push_back(last);
    return lines;
}

std::string padded(std::string bytes) {
    // Rounds the size up to a multiple of four and fills with zero bytes: 5002 gives 5005 / 4 =
    // 1251 words, so 5004 bytes and two zeros. A size that is already a multiple of four does not
    // change.
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
}

// The bridge calls made for one board, in order: its opening names it by serial number, every
// later call by the device its handle belongs to.
std::vector<std::string> calls_of(const std::vector<trace_line>& trace, const std::string& serial) {
    std::vector<std::string> calls;
    for (const trace_line& line : trace) {
        // A trace line with neither field gives the end iterator, and the test below drops it.
        const auto dev = line.fields.find(line.name == "FT_Create" ? "serial" : "dev");
        // rfind with position 0 can match only at the start, so this is a test for the prefix. The
        // end iterator is ruled out before `dev` is read.
        if (line.name.rfind("FT_", 0) == 0 && dev != line.fields.end() && dev->second == serial) {
            calls.push_back(line.name);
        }
    }
    return calls;
}

// Fixture for runs of several boards. Each test passes a scenario to `run` and then checks the
// same result from several sides: the text per board, the flash per board, the bridge calls in the
// trace and the exit status.
class SeveralBoards : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        // With this set the tests read each flash by serial number through flash_of; a test of a
        // single board clears it and reads the result's own `flash`.
        flash_per_board_ = true;
        // 5002 bytes are no multiple of four and more than one chunk of 4096, so a programmed
        // board has gone through both the padding to 5004 and a short last chunk.
        image_ = make_image(5002);
    }

    // The run's standard output begins with the image checks, untagged, and ends with the summary.
    void expect_frame(const run_result& r, const std::vector<std::string>& summary) {
        const std::vector<std::string> lines = lines_of(r.out);
        // Guards the indexes and the subtraction below. A failed ASSERT leaves only this helper,
        // so the calling test still goes on to its other checks.
        ASSERT_GE(lines.size(), 2 + summary.size()) << r.out;
        EXPECT_EQ(lines[0], "Reading file " + image_);
        EXPECT_EQ(lines[1], "Preparing to program 5004 bytes");
        EXPECT_THAT(
            std::vector<std::string>(lines.end() - static_cast<long>(summary.size()), lines.end()),
            ElementsAreArray(summary));
        // Nothing but tagged lines between them: no bar, no line of two boards.
        for (size_t i = 2; i + summary.size() < lines.size(); ++i) {
            EXPECT_TRUE(std::any_of(SERIALS.begin(), SERIALS.end(), [&](const std::string& s) {
                return lines[i].rfind("[" + s + "] ", 0) == 0;
            })) << lines[i];
        }
        // A carriage return would mean that something was redrawn in place, which belongs on a
        // terminal and not in a file.
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
    }

    // Checks one board by its own lines and its flash, so the order in which the boards' lines
    // interleave does not matter.
    void expect_programmed(const run_result& r, const std::string& serial) {
        // The added "programmed" is the board's line in the summary: it carries the same tag, so
        // board_lines returns it after the steps.
        EXPECT_THAT(board_lines(r.out, serial),
                    ElementsAreArray(with(PROGRAMMED_5002, "programmed")))
            << serial;
        // Compared inside EXPECT_TRUE so that a difference does not print two binary images of
        // 5004 bytes.
        EXPECT_TRUE(flash_of(serial) == padded(image_bytes(5002))) << serial << ": flash differs";
    }

    // The path is both the argument given to the program and part of its expected first line of
    // output.
    std::string image_;
};

TEST_F(SeveralBoards, ProgramsThreeBoardsExactly) {
    const run_result r = run({image_, "--all"}, three_boards());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_frame(r, {"[VK000001] programmed", "[VK000002] programmed", "[VK000003] programmed",
                     "3 of 3 boards programmed"});
    const auto trace = parse_trace(r.trace);
    for (const std::string& serial : SERIALS) {
        expect_programmed(r, serial);
        const std::vector<std::string> calls = calls_of(trace, serial);
        // front() and back() need a call to be there, so an empty list ends the test here.
        ASSERT_FALSE(calls.empty()) << serial;
        EXPECT_EQ(calls.front(), "FT_Create") << serial;
        EXPECT_EQ(calls.back(), "FT_Close") << serial;
    }
}

TEST_F(SeveralBoards, ASilentBoardFailsAloneAndGivesTheStatus) {
    const run_result r = run({image_, "--all"}, three_boards(R"({"boots": [{"answers": false}]})"));
    // On Linux only the low eight bits of an exit status survive, so -101 arrives as 155. That is
    // why expected statuses go through os_status.
    EXPECT_EQ(r.status, os_status(-101));
    EXPECT_EQ(r.err, "[VK000002] ERROR: Invalid bootloader image. res: -1\n");
    expect_frame(r, {"[VK000001] programmed",
                     "[VK000002] failed (status -101): ERROR: Invalid bootloader image. res: -1",
                     "[VK000003] programmed", "2 of 3 boards programmed"});
    expect_programmed(r, "VK000001");
    expect_programmed(r, "VK000003");
    // The whole list is compared: after the reboot the board has no further step, only its line in
    // the summary.
    EXPECT_THAT(board_lines(r.out, "VK000002"),
                ElementsAreArray(std::vector<std::string>{
                    "Rebooting board into bootloader mode.",
                    "failed (status -101): ERROR: Invalid bootloader image. res: -1"}));
    // The board failed before any data was sent, so its flash holds nothing.
    EXPECT_EQ(flash_of("VK000002"), "");
    // A board that fails must still give its connection back, so the close is its last bridge call
    // here too.
    EXPECT_EQ(calls_of(parse_trace(r.trace), "VK000002").back(), "FT_Close");
}

TEST_F(SeveralBoards, ADataWriteFailureEndsThatBoardOnly) {
    // The fault hits the first write on pipe 2, which carries the image data, of the third board
    // alone. Its commands, on pipe 3, still work, so it gets as far as announcing the size.
    const run_result r =
        run({image_, "--all"},
            three_boards("", R"([{"call": "FT_WritePipe", "pipe": 2, "nth": 1, "status": 32,
                                  "serial": "VK000003"}])"));
    EXPECT_EQ(r.status, os_status(-1));
    EXPECT_EQ(r.err, "[VK000003] ERROR: Error writing data. Flashing operation aborted. -1\n");
    // The summary shows this text behind the board's tag and board_lines returns it without one,
    // so both checks share it.
    const std::string failure =
        "failed (status -1): ERROR: Error writing data. Flashing operation aborted. -1";
    expect_frame(r, {"[VK000001] programmed", "[VK000002] programmed", "[VK000003] " + failure,
                     "2 of 3 boards programmed"});
    expect_programmed(r, "VK000001");
    expect_programmed(r, "VK000002");
    EXPECT_THAT(board_lines(r.out, "VK000003"),
                ElementsAreArray(std::vector<std::string>{
                    "Rebooting board into bootloader mode.", "Bootloader loaded, version: 3",
                    "Starting programming", "Programmed size: 5004", failure}));
    EXPECT_EQ(calls_of(parse_trace(r.trace), "VK000003").back(), "FT_Close");
}

TEST_F(SeveralBoards, ABoardPulledOutInItsFinalWaitFailsAsDisconnected) {
    // Its commands before the wait: three to find the bootloader, five to start, and one ready
    // poll for each of the two chunks, which its bootloader programs at once.
    const run_result r =
        run({image_, "--all"},
            three_boards(R"({"programming_time_us": 0, "finishing_time_us": 3000000})",
                         R"([{"call": "FT_WritePipe", "pipe": 3, "nth": 11, "status": 30,
                          "repeat": true, "serial": "VK000002"}])"));
    EXPECT_EQ(r.status, os_status(-200));
    // The register error may span several lines, so the expected text is joined first and then
    // split in the same way as the output.
    EXPECT_THAT(board_lines(r.err, "VK000002"),
                ElementsAreArray(lines_of(register_error("CHECK_REGISTER(s, read)") +
                                          "\nERROR: The board was disconnected during "
                                          "programming.\n")));
    expect_frame(r, {"[VK000001] programmed",
                     "[VK000002] failed (status -200): The board was disconnected during "
                     "programming.",
                     "[VK000003] programmed", "2 of 3 boards programmed"});
    expect_programmed(r, "VK000001");
    expect_programmed(r, "VK000003");
    for (const trace_line& line : parse_trace(r.trace)) {
        // `dev` is looked up only once the name matches, because at() throws on a line without
        // that field. Levels of 0 are what a restart of this board would show.
        if (line.name == "FT_WriteGPIO" && line.fields.at("dev") == "VK000002") {
            EXPECT_NE(line.fields.at("levels"), "0") << "restarted into a half-written image";
        }
    }
}

TEST_F(SeveralBoards, EndWithTheStatusOfTheFirstFailedBoardInListOrder) {
    // The third board fails on its first chunk, long before the second gives up on its bootloader.
    const run_result r =
        run({image_, "--serial", "VK000003,VK000002"},
            three_boards(R"({"boots": [{"answers": false}]})",
                         R"([{"call": "FT_WritePipe", "pipe": 2, "nth": 1, "status": 32,
                              "serial": "VK000003"}])"));
    // VK000002 stands first in the device list, so its -101 wins over the -1 of VK000003.
    EXPECT_EQ(r.status, os_status(-101));
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "0 of 2 boards programmed");
    // The last three lines are the two failures, again in device order, and then the count.
    EXPECT_EQ(lines[lines.size() - 3].rfind("[VK000002] failed (status -101)", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("[VK000003] failed (status -1)", 0), 0u);
    // A board that was not named is not even opened.
    EXPECT_EQ(calls_of(parse_trace(r.trace), "VK000001"), std::vector<std::string>{});
}

TEST_F(SeveralBoards, NamedBoardsThatAreMissingTouchNoBoard) {
    const std::string scenario =
        R"({"devices": [{"serial": "VK000001"}, {"serial": "VK000002", "opened": true,
                         "keep_strings": true}]})";
    // A repeated --serial adds to the earlier one, and each may hold several serial numbers parted
    // by commas, so three boards are asked for.
    const run_result r =
        run({image_, "--serial", "VK000001,NOPE", "--serial", "VK000002"}, scenario);
    EXPECT_EQ(r.status, os_status(-100));
    // The image is read and checked before the boards are looked up, so its two lines appear even
    // though no board is used.
    EXPECT_EQ(r.out, "Reading file " + image_ + "\nPreparing to program 5004 bytes\n");
    EXPECT_EQ(r.err,
              "ERROR: Vornelikon device NOPE not found\n"
              "ERROR: Vornelikon device VK000002 is open in another program\n");
    // VK000001 is there and free, yet it must stay untouched: one bad name is enough to refuse the
    // whole run before the first opening.
    for (const trace_line& line : parse_trace(r.trace)) {
        EXPECT_NE(line.name, "FT_Create");
    }
}

TEST_F(SeveralBoards, AllWithoutAFreeBoardFindsNone) {
    // --all means the free boards only. The single device is already open, so the list is empty,
    // and that is an error rather than a success with nothing to do.
    const run_result r =
        run({image_, "--all"}, R"({"devices": [{"serial": "VK000001", "opened": true}]})");
    EXPECT_EQ(r.status, os_status(-100));
    EXPECT_EQ(r.out, "Reading file " + image_ + "\nPreparing to program 5004 bytes\n");
    EXPECT_EQ(r.err, "ERROR: Vornelikon device not found\n");
}

TEST_F(SeveralBoards, OneBoardChosenRunsAsASingleRun) {
    flash_per_board_ = false;
    const std::string scenario =
        R"({"devices": [{"serial": "VK000001", "opened": true}, {"serial": "VK000002"}]})";
    // The first element spells out its type because the element type of the whole braced list is
    // deduced from it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{image_, "--all"}, {image_, "--serial", "VK000002"}}) {
        const run_result r = run(args, scenario);
        EXPECT_EQ(r.status, 0) << args[1];
        // One board is left in both cases, so the output is that of a plain run, with neither tags
        // nor a summary.
        EXPECT_EQ(r.out, expected_success_out(image_, 5002)) << args[1];
        EXPECT_EQ(r.err, "") << args[1];
        EXPECT_TRUE(r.flash == padded(image_bytes(5002))) << args[1];
    }
}

// At a prompt the boards' rows redraw in place; once all have ended, the last drawing of the block
// stands under the message that explains the failure, and the summary follows it.
TEST_F(SeveralBoards, OnATerminalEndWithTheRowsThenTheSummary) {
    const run_result r =
        run_on_terminal({image_, "--all"}, three_boards(R"({"boots": [{"answers": false}]})"));
    EXPECT_EQ(r.status, os_status(-101)) << r.out;
    std::string full_bar;
    // Each filled cell is one character of three bytes, so a full bar is 62 columns wide but 186
    // bytes long. The empty bar below is 62 spaces.
    for (int i = 0; i < 62; ++i) {
        full_bar += "\xE2\x96\x88";
    }
    // The padding after "done" makes its bar start in the same column as that of the row with the
    // longer failure text.
    const std::string done = "  done                 |" + full_bar + "| 100%";
    const std::vector<std::string> end = {
        "VK000001" + done,
        "VK000002  failed (status -101) |" + std::string(62, ' ') + "|   0%",
        "VK000003" + done,
        "[VK000001] programmed",
        "[VK000002] failed (status -101): ERROR: Invalid bootloader image. res: -1",
        "[VK000003] programmed",
        "2 of 3 boards programmed",
    };
    // A redrawing starts at the beginning of its line; what stands there is what follows.
    std::vector<std::string> lines;
    // Only the text after the last carriage return of a line remains: "10%\rdone" becomes "done".
    for (const std::string& line : lines_of(r.out)) {
        lines.push_back(
            line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1));
    }
    ASSERT_GE(lines.size(), end.size()) << r.out;
    EXPECT_THAT(std::vector<std::string>(lines.end() - static_cast<long>(end.size()), lines.end()),
                ElementsAreArray(end))
        << r.out;
    // Wine's console may redraw a line's start on its own; the message is on a line of its own.
    EXPECT_THAT(lines, ::testing::Contains(::testing::EndsWith(
                           "[VK000002] ERROR: Invalid bootloader image. res: -1")));
    // The steps show in the rows, not as lines of text.
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("Rebooting"))));
}

// A stop request reaches every board at its next wait; the program ends once all have closed
// their connections, after the summary, as the signal would have ended it.
TEST_F(SeveralBoards, AStopSignalStopsEveryBoardAndEndsAfterTheSummary) {
    if (testing_windows()) {
        GTEST_SKIP() << "a signal to the Linux process";
    }
    // 20000 bytes make four full chunks and a rest. At 200 ms of programming time per chunk, the
    // boards are still at work when the signal arrives.
    const std::string image = make_image(20000, "five_chunks.bin");
    // A live_run leaves the program running while the test acts, where `run` returns only after
    // its end.
    live_run run(dir_, {image, "--all"}, three_boards("", "", R"({"programming_time_us": 200000})"),
                 output_setup::files);
    // The bracket closes a board's tag, so progress of whichever board comes first will do. The
    // signal then falls into the programming and not into the start of the program.
    ASSERT_TRUE(run.wait_for_output("] Progress: "));
    run.send(SIGINT);
    const run_result r = run.finish();
    // The harness reports an end by a signal as 1000 plus its number, which tells it from an exit
    // status. With SIGINT being 2, that is 1002.
    EXPECT_EQ(r.status, 1000 + SIGINT);
    const std::string interrupted =
        "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again.";
    std::vector<std::string> summary;
    for (const std::string& serial : SERIALS) {
        EXPECT_THAT(board_lines(r.err, serial), ElementsAreArray({interrupted})) << serial;
        // Stopped, not failed: the summary says so rather than give a status no table has.
        summary.push_back("[" + serial + "] interrupted");
        EXPECT_EQ(calls_of(parse_trace(r.trace), serial).back(), "FT_Close") << serial;
    }
    summary.push_back("0 of 3 boards programmed");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), summary.size()) << r.out;
    // Four lines: one for each of the three boards and the count.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()), ElementsAreArray(summary));
    // No simulated board may have been brought to its finish after the request to stop.
    EXPECT_THAT(r.trace, ::testing::Not(::testing::HasSubstr("board finished")));
}

// JSON lines with the time taken and the image's hash made comparable.
std::vector<std::string> json_lines(const std::string& text) {
    std::vector<std::string> lines;
    // The pattern takes in the closing brace, so it matches only when the seconds are the last key
    // and have exactly three decimals. Any other form stays in the line and fails the comparison.
    const std::regex seconds(R"("seconds": [0-9]+\.[0-9]{3}\})");
    const std::regex sha256(R"("sha256": "[0-9a-f]{64}")");
    for (const std::string& line : lines_of(text)) {
        lines.push_back(std::regex_replace(std::regex_replace(line, seconds, R"("seconds": S})"),
                                           sha256, R"("sha256": H)"));
    }
    return lines;
}

std::vector<std::string> events_of(const std::vector<std::string>& lines,
                                   const std::string& serial) {
    std::vector<std::string> events;
    // Cutting off the serial number lets the events of two boards be compared with one list. The
    // events of a board keep their order, whatever stands between them.
    const std::string head = R"({"serial": ")" + serial + R"(", )";
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) == 0) {
            events.push_back(line.substr(head.size()));
        }
    }
    return events;
}

TEST_F(SeveralBoards, TellJsonEventsInTenths) {
    const run_result r =
        run({image_, "--all", "--json"}, three_boards(R"({"boots": [{"answers": false}]})"));
    EXPECT_EQ(r.status, os_status(-101));
    EXPECT_EQ(r.err, "[VK000002] ERROR: Invalid bootloader image. res: -1\n");
    const std::vector<std::string> lines = json_lines(r.out);
    // The total is the padded size. The two chunks reach 81% and 100%, so each passes a new tenth
    // and both are told.
    const std::vector<std::string> programmed = {
        R"("event": "start", "sha256": H})",
        R"("event": "bootloader", "version": 3})",
        R"("event": "progress", "bytes": 4096, "total": 5004})",
        R"("event": "progress", "bytes": 5004, "total": 5004})",
        R"("event": "done", "status": 0, "finish_confirmed": true, "seconds": S})",
    };
    EXPECT_THAT(events_of(lines, "VK000001"), ElementsAreArray(programmed));
    EXPECT_THAT(events_of(lines, "VK000003"), ElementsAreArray(programmed));
    EXPECT_THAT(events_of(lines, "VK000002"),
                ElementsAreArray(std::vector<std::string>{
                    R"("event": "start", "sha256": H})",
                    R"("event": "failed", "status": -101, "message": "ERROR: )"
                    R"(Invalid bootloader image. res: -1"})"}));
    // Five events for each programmed board and two for the silent one. A line that belongs to no
    // board would be missed by events_of but is counted here.
    EXPECT_EQ(lines.size(), 12u) << "standard output carries the events alone";
    // json_lines has replaced the hash, so its true value is checked on the raw output.
    EXPECT_THAT(r.out, ::testing::HasSubstr(R"("event": "start", "sha256": ")" +
                                            sha256_of_file(image_) + "\"}"));
}

TEST_F(SeveralBoards, TellJsonEventsOfOneBoardAtEveryChunk) {
    // 12290 bytes are padded to 12292: three chunks of 4096 reach 12288, and a fourth of four
    // bytes completes the image.
    const std::string image = make_image(12290, "three_chunks.bin");
    const std::string head = R"({"serial": "VK000002", )";
    // The message as it stands in the JSON: without its last character and with its tab written as
    // an escape. The 0x20 is the status 32 that the fault injects.
    std::string quoted_check = status_check("ft.FT_SetPipeTimeout(", 0x20);
    quoted_check.pop_back();
    quoted_check.replace(quoted_check.find('\t'), 1, "\\u0009");
    // Each case gives its events without the serial number, and its status as the program means
    // it, before the platform cuts it.
    struct {
        std::string what, second_board, faults;
        int status;
        std::vector<std::string> events;
        std::string err;
    } const cases[] = {
        {"programmed",
         "",
         "",
         0,
         {R"("event": "start", "sha256": H})", R"("event": "bootloader", "version": 3})",
          R"("event": "progress", "bytes": 4096, "total": 12292})",
          R"("event": "progress", "bytes": 8192, "total": 12292})",
          R"("event": "progress", "bytes": 12288, "total": 12292})",
          R"("event": "progress", "bytes": 12292, "total": 12292})",
          R"("event": "done", "status": 0, "finish_confirmed": true, "seconds": S})"},
         ""},
        // The check message that a single run writes on standard output is in the event only.
        {"pipe time-out refused",
         "",
         R"([{"call": "FT_SetPipeTimeout", "pipe": 3, "nth": 1, "status": 32}])",
         -1,
         {R"("event": "start", "sha256": H})",
          R"("event": "failed", "status": -1, "message": ")" + quoted_check + "\"}"},
         ""},
        // One board's messages on standard error are those of a single run, untagged.
        {"silent",
         R"({"boots": [{"answers": false}]})",
         "",
         -101,
         {R"("event": "start", "sha256": H})",
          R"("event": "failed", "status": -101, "message": "ERROR: )"
          R"(Invalid bootloader image. res: -1"})"},
         "ERROR: Invalid bootloader image. res: -1\n"},
    };
    for (const auto& c : cases) {
        const run_result r =
            run({image, "--json", "--serial", "VK000002"}, three_boards(c.second_board, c.faults));
        EXPECT_EQ(r.status, os_status(c.status)) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        std::vector<std::string> expected;
        for (const std::string& event : c.events) {
            expected.push_back(head + event);
        }
        // All lines of standard output are compared, so any text beside the events fails the case.
        EXPECT_THAT(json_lines(r.out), ElementsAreArray(expected)) << c.what;
    }
}

}  // namespace
