// What a user sees before the board is touched: the command line, the image checks, loading the
// bridge library and choosing the board.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// No bridge attached: a run that passes the image checks then ends quietly with -100.
const char NO_DEVICES[] = R"({"devices": []})";

using CommandLine = ProgrammerRun;

// The usage text goes to the error stream and names the program as it was started, hence
// program_as_invoked(). Status -2 reaches the test as 254.
TEST_F(CommandLine, WithoutAnImageShowsUsage) {
    const run_result r = run({});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: " + program_as_invoked() + " <binary_image> [board_index]\n");
    EXPECT_EQ(r.status, os_status(-2));
}

// A folder is tried as well as a missing file because on Linux a folder can be opened for reading
// and fails later, at the first read. Standard output stays empty, so the refusal comes before the
// "Reading file" line.
TEST_F(CommandLine, AnImageThatCannotBeOpenedIsRefused) {
    const std::string folder = (dir_ / "folder").string();
    std::filesystem::create_directories(folder);
    for (const std::string& path : {(dir_ / "missing.bin").string(), folder}) {
        const run_result r = run({path});
        EXPECT_EQ(r.out, "") << path;
        EXPECT_EQ(r.err, "ERROR: Unable to open binary image\n") << path;
        EXPECT_EQ(r.status, os_status(-2)) << path;
    }
}

// Sizes round up to whole 4-byte words: 5 becomes 8. 0x250000, which is 2424832, is the largest
// accepted size. One byte more is refused and reported as 2424833, not rounded to 2424836. The
// refused sizes end after the "Reading file" line with -1; the accepted ones go on to the empty
// device list and end with -100.
TEST_F(CommandLine, SizeChecksAnnounceTheWordRoundedSize) {
    struct {
        uint64_t size;
        std::string out_after_reading;
        std::string err;
        int status;
    } const cases[] = {
        {5, "Preparing to program 8 bytes\n", "", -100},
        {0x250000, "Preparing to program 2424832 bytes\n", "", -100},
        {0x250001, "",
         "ERROR: Image is too big. It is 2424833 and the maximum supported size is 2424832\n", -1},
        // Larger than 32 bits: the size must not wrap to a small number anywhere.
        {4294967297, "",
         "ERROR: Image is too big. It is 4294967297 and the maximum supported size is 2424832\n",
         -1},
        {0, "", "ERROR: Image is empty\n", -1},
    };
    for (const auto& c : cases) {
        const std::string path = (dir_ / "image.bin").string();
        { std::ofstream file(path, std::ios::binary); }
        // The inner scope above has closed the new, empty file by now. Resizing sets the length
        // without writing data, so on file systems with sparse files even the case of 2^32 + 1
        // bytes takes hardly any space.
        std::filesystem::resize_file(path, c.size);
        const run_result r = run({path}, NO_DEVICES);
        EXPECT_EQ(r.out, "Reading file " + path + "\n" + c.out_after_reading) << c.size;
        EXPECT_EQ(r.err, c.err) << c.size;
        EXPECT_EQ(r.status, os_status(c.status)) << c.size;
    }
}

// The library is looked for after the image checks, so both lines about the image are already out
// when loading fails. The error must name what is missing: the library file or the function.
TEST_F(CommandLine, TheBridgeLibraryMustBeUsable) {
    const std::string image = make_image(5);
    const std::string name = testing_windows() ? "FTD3XX.dll" : "libftd3xx.so";
    struct {
        library lib;
        std::string says;
    } const cases[] = {
        {library::none, name},
        {library::missing_symbol, "FT_SetGPIOPull"},
    };
    for (const auto& c : cases) {
        const run_result r = run({image}, "", c.lib);
        EXPECT_EQ(r.out, "Reading file " + image + "\nPreparing to program 8 bytes\n");
        EXPECT_THAT(r.err, StartsWith("ERROR: "));
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(r.status, os_status(-100));
    }
}

// Which board a run picks, seen in the serial number it then tries to open.

std::string refusing_open(const std::vector<std::string>& devices) {
    std::string list;
    for (const auto& d : devices) {
        list += (list.empty() ? "" : ", ") + d;
    }
    // The fault makes the open fail with status 2 after the choice is made, so a run stops there
    // and its trace still holds the serial.
    return R"({"devices": [)" + list + R"(], "faults": [{"call": "FT_Create", "status": 2}]})";
}

// Negative and non-numeric arguments choose board 0, here A1. With three boards, index 3 is one
// past the end and no open is tried. In the mixed scenario the other bridge takes no index and B2,
// opened elsewhere, is listed without its strings, so A1 is index 0 and index 1 finds nothing. A
// board with an empty serial is not found either.
TEST_F(CommandLine, ChoosesTheBoardByIndexAndReportsWhyItCannot) {
    const std::string image = make_image(5);
    const std::string prelude = "Reading file " + image + "\nPreparing to program 8 bytes\n";
    const std::string three_free =
        refusing_open({device(BOARD, "A1"), device(BOARD, "B2"), device(BOARD, "C3")});
    struct {
        std::string scenario;
        std::vector<std::string> index;
        std::string opened;  // the serial the run tries to open, empty if none
        std::string err;
    } const cases[] = {
        {three_free, {}, "A1", "ERROR: Could not open device\n"},
        {three_free, {"1"}, "B2", "ERROR: Could not open device\n"},
        {three_free, {"-5"}, "A1", "ERROR: Could not open device\n"},
        {three_free, {"abc"}, "A1", "ERROR: Could not open device\n"},
        {three_free, {"3"}, "", "ERROR: Vornelikon device not found\n"},
        {refusing_open({device("Other bridge", "X1"), device(BOARD, "A1"),
                        device(BOARD, "B2", R"(, "opened": true)")}),
         {"1"},
         "",
         "ERROR: Vornelikon device not found\n"},
        {refusing_open({device(BOARD, "", "")}), {}, "", "ERROR: Vornelikon device not found\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {image};
        args.insert(args.end(), c.index.begin(), c.index.end());
        const run_result r = run(args, c.scenario);
        std::string opened;
        for (const trace_line& line : parse_trace(r.trace)) {
            if (line.name == "FT_Create") {
                opened = line.fields.at("serial");
            }
        }
        const std::string label = c.scenario + (c.index.empty() ? "" : " index " + c.index[0]);
        EXPECT_EQ(r.out, prelude) << label;
        EXPECT_EQ(r.err, c.err) << label;
        // An empty string here means no FT_Create in the trace, so the run gave up before opening.
        EXPECT_EQ(opened, c.opened) << label;
        EXPECT_EQ(r.status, os_status(-100)) << label;
    }
}

// The status is -100 throughout, but the messages differ: an empty list and a failed
// FT_CreateDeviceInfoList print nothing, whereas a failed FT_GetDeviceInfoList is reported. The
// last case adds a word to the description, which shows that the whole text has to match.
TEST_F(CommandLine, DeviceListFailuresEndWithTheirOwnStatus) {
    const std::string image = make_image(5);
    const std::string prelude = "Reading file " + image + "\nPreparing to program 8 bytes\n";
    struct {
        std::string scenario;
        std::string err;
    } const cases[] = {
        {NO_DEVICES, ""},
        {R"({"faults": [{"call": "FT_CreateDeviceInfoList", "status": 32}]})", ""},
        {R"({"faults": [{"call": "FT_GetDeviceInfoList", "status": 4}]})",
         "ERROR: Could not find any device\n"},
        {R"({"devices": [{"description": "Vornelikon FT600 USB board extra", "serial": "A1"}]})",
         "ERROR: Vornelikon device not found\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run({image}, c.scenario);
        EXPECT_EQ(r.out, prelude) << c.scenario;
        EXPECT_EQ(r.err, c.err) << c.scenario;
        EXPECT_EQ(r.status, os_status(-100)) << c.scenario;
        // The space after the name matters: without it, the search would also match
        // FT_CreateDeviceInfoList.
        EXPECT_EQ(r.trace.find("FT_Create "), std::string::npos) << c.scenario;
    }
}

}  // namespace
