// The options around the plain command line: help, version, misuse, choosing the board by
// serial number, where options may stand, and image names beyond ASCII.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Other bridges around the boards, one board flagged open with its strings kept.
const std::string DESK = R"({"devices": [)" + device("Another FT600 bridge", "X1") + ", " +
                         device(BOARD, "VK0001") + ", " +
                         device(BOARD, "VK0002", R"(, "opened": true, "keep_strings": true)") +
                         ", " + device(BOARD, "ABCDEFGHIJKLMNOP") + "]}";

// The serial number in the first FT_Create of the trace, whether or not that call succeeded, or an
// empty string when no board was opened. A run over several boards would show only its first one.
std::string opened_serial(const run_result& r) {
    for (const trace_line& line : parse_trace(r.trace)) {
        if (line.name == "FT_Create") {
            return line.fields.at("serial");
        }
    }
    return "";
}

using CommandLineOptions = ProgrammerRun;

// In the second command line, help wins over an unknown option and over an image that this test
// never creates.
TEST_F(CommandLineOptions, HelpShowsTheUsageLineAndEveryOption) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"image.bin", "--bogus", "--help"}}) {
        const run_result r = run(args);
        const std::string usage =
            "Usage: " + program_as_invoked() + " <binary_image> [board_index]\n";
        EXPECT_THAT(r.out, StartsWith(usage)) << args.back();
        for (const char* option :
             {"--serial", "--all", "--list", "--report", "--json", "--version"}) {
            // The line feed and two blanks before the option, and the blank after it, ask for an
            // entry that starts its own line; a mention inside another option's text does not
            // count.
            EXPECT_THAT(r.out, HasSubstr("\n  " + std::string(option) + " ")) << option;
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.trace, "") << "the library is not even loaded";
    }
}

// E2E_VERSION has to be a string literal, as the compiler joins it to the text on either side.
TEST_F(CommandLineOptions, VersionIsTheProjectsOwn) {
    const run_result r = run({"--version"});
    EXPECT_EQ(r.out, "programmer " E2E_VERSION "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(CommandLineOptions, MisuseIsNamedBeforeAnythingIsTouched) {
    const std::string image = make_image(5);
    // The scenario holds the boards named here, so a refusal cannot come from a missing one. The
    // overlong serial number has 17 characters, one more than the longest that DESK lists. Both
    // spellings of an option, "--time-limit=5" and "--time-limit 60", count as the same option
    // when it is given twice.
    struct {
        std::vector<std::string> args;
        std::string error;
    } const cases[] = {
        {{"--bogus", image}, "ERROR: Unknown option --bogus"},
        {{image, "--list=x"}, "ERROR: Unknown option --list=x"},
        {{image, "--serial"}, "ERROR: --serial needs a serial number"},
        {{"--serial=", image}, "ERROR: --serial needs a serial number"},
        {{image, "--serial", "ABCDEFGHIJKLMNOPQ"},
         "ERROR: A serial number has at most 16 characters"},
        {{image, "1", "--serial", "VK0001"}, "ERROR: Give a board index or --serial, not both"},
        {{image, "--all", "0"}, "ERROR: Give a board index or --all, not both"},
        {{image, "--all", "--serial", "VK0001"}, "ERROR: Give --all or --serial, not both"},
        {{"--version", "--json"}, "ERROR: --json goes with --list"},
        {{"--list", image}, "ERROR: --list goes alone or with --json"},
        // A value given twice would otherwise let one of them win unseen.
        {{image, "--retries", "1", "--retries", "2"}, "ERROR: --retries is given twice"},
        {{image, "--time-limit=5", "--time-limit", "60"}, "ERROR: --time-limit is given twice"},
        {{image, "--log", "a.jsonl", "--log", "b.jsonl"}, "ERROR: --log is given twice"},
        // The image taken for the log's name leaves no image.
        {{"--log", image}, "ERROR: No image given"},
        {{"--watch"}, "ERROR: No image given"},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.args, DESK);
        // Not even the "Reading file" line may appear, which shows that the arguments are judged
        // before the image.
        EXPECT_EQ(r.out, "") << c.error;
        EXPECT_EQ(r.err,
                  c.error + "\nUsage: " + program_as_invoked() + " <binary_image> [board_index]\n");
        // A POSIX shell sees only the low eight bits of the return value, so -2 arrives as 254.
        EXPECT_EQ(r.status, os_status(-2)) << c.error;
        EXPECT_EQ(r.trace, "") << c.error;
    }
}

TEST_F(CommandLineOptions, ChoosesTheBoardBySerialNumber) {
    const std::string image = make_image(5);
    // The five bytes of the image are padded to a multiple of four, hence 8.
    const std::string prelude = "Reading file " + image + "\nPreparing to program 8 bytes\n";
    // "VK000" is the beginning of two serial numbers in DESK and must match neither. X1 is present
    // but carries another description, so it counts as not found. In the last case listing the
    // devices fails, which gives a message of its own but the same status.
    struct {
        std::vector<std::string> args;
        std::string scenario;
        std::string opened;  // the board programmed; empty when none is opened
        std::string err;
    } const cases[] = {
        {{image, "--serial", "VK0001"}, DESK, "VK0001", ""},
        {{"--serial=ABCDEFGHIJKLMNOP", image}, DESK, "ABCDEFGHIJKLMNOP", ""},
        {{image, "--serial", "VK0002"},
         DESK,
         "",
         "ERROR: Vornelikon device VK0002 is open in another program\n"},
        {{image, "--serial", "VK000"}, DESK, "", "ERROR: Vornelikon device VK000 not found\n"},
        {{image, "--serial", "X1"}, DESK, "", "ERROR: Vornelikon device X1 not found\n"},
        {{image, "--serial", "VK0001"},
         R"({"faults": [{"call": "FT_GetDeviceInfoList", "status": 4}]})",
         "",
         "ERROR: Could not find any device\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run(c.args, c.scenario);
        EXPECT_EQ(opened_serial(r), c.opened) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        // Unlike misuse, a board that cannot be had is reported after the image has been read, so
        // the prelude is already on standard output.
        if (c.opened.empty()) {
            EXPECT_EQ(r.out, prelude) << c.args[1];
            EXPECT_EQ(r.status, os_status(-100)) << c.args[1];
        } else {
            // The output equals that of a plain run: choosing one of several boards by serial
            // number adds no line or tag.
            EXPECT_EQ(r.out, expected_success_out(image, 5)) << c.args[1];
            EXPECT_EQ(r.status, 0) << c.args[1];
        }
    }
}

TEST_F(CommandLineOptions, TheImageMayLookLikeAnOptionAfterTheEnd) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--", "--image.bin"}, {"-"}, {"--", "-", "--", "0"}}) {
        // The image is the argument after a leading "--", or the only argument: "--image.bin", "-"
        // and "-" in the three cases.
        const std::string name = args[args.size() > 1 ? 1 : 0];
        make_image(5, name);
        // The program is given the bare name, not the path that make_image returns, which would
        // begin with the directory and not with a dash.
        const run_result r = run(args);
        EXPECT_EQ(r.out, expected_success_out(name, 5)) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 0) << name;
    }
}

// Names that the ANSI code page cannot hold, given as UTF-8 (which wine turns into Unicode).
const char* const UNICODE_NAMES[] = {
    "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin",  // Прошивка.bin
    "\xE5\x9B\xBA\xE4\xBB\xB6.bin",                                          // 固件.bin
    "\xC5\x81ukasz.bin",                                                     // Łukasz.bin
};

TEST_F(CommandLineOptions, ProgramsAnImageWhoseNameIsNotAscii) {
    for (const char* name : UNICODE_NAMES) {
        make_image(5002, name);
        const run_result r = run({name});
        EXPECT_EQ(r.out, expected_success_out(name, 5002)) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 0) << name;
        // The board takes 5004 bytes, the image and two zero bytes that fill its last group of
        // four. Comparing inside EXPECT_TRUE keeps a failure from printing all that binary data.
        EXPECT_TRUE(r.flash == image_bytes(5002) + std::string(2, '\0')) << name;
    }
}

// At a prompt the name and the bar's full blocks show as written, whatever the console's code
// page; under wine the Unicode console writes them to the terminal as UTF-8.
TEST_F(CommandLineOptions, ATerminalShowsTheNameAndTheFullBlocks) {
    const char* const name = UNICODE_NAMES[0];
    make_image(5002, name);
    const run_result r = run_on_terminal({name});
    // A full bar has 62 cells, each a block character of three bytes in UTF-8, so 186 bytes in
    // all.
    std::string full_bar;
    for (int i = 0; i < 62; ++i) {
        full_bar += "\xE2\x96\x88";
    }
    // Only parts are compared, because the terminal also shows the earlier drawings of the
    // progress line.
    EXPECT_THAT(r.out, HasSubstr("Reading file " + std::string(name) + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Progress:  |" + full_bar + "| 100%\n"));
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(CommandLineOptions, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    std::vector<std::string> paths;
    if (testing_windows()) {
        paths = {"NUL"};
    } else {
        // Opened like a file, a FIFO would wait for a writer that never comes.
        const std::string fifo = (dir_ / "pipe.bin").string();
        // Without the FIFO the loop below would test a name that does not exist, so the test stops
        // here.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        paths = {fifo, "/dev/null"};
    }
    for (const std::string& path : paths) {
        // The refusal must be the same with and without --serial, and must come before the
        // "Reading file" line.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{path}, {path, "--serial", "VK0001"}}) {
            const run_result r = run(args, DESK);
            EXPECT_EQ(r.out, "") << path;
            EXPECT_EQ(r.err, "ERROR: Unable to open binary image\n") << path;
            EXPECT_EQ(r.status, os_status(-2)) << path;
        }
    }
}

// A command whose whole output is what it writes must not end as if it had been written.
TEST_F(CommandLineOptions, OutputThatCannotBeWrittenIsAFailure) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--help"}, {"--list"}, {"--list", "--json"}}) {
        // This object hides the fixture's run() inside the loop. Standard error still goes to a
        // file, so the message can be read. A buffered stream may learn of the full device only
        // when it is flushed, so the program has to check that before it chooses its status.
        live_run run(dir_, args, DESK, output_setup::output_full);
        const run_result r = run.finish();
        EXPECT_EQ(r.err, "ERROR: Cannot write to standard output: No space left on device\n")
            << args.front();
        EXPECT_EQ(r.status, os_status(-1)) << args.front();
    }
}

}  // namespace
