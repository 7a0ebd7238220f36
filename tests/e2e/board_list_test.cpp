// The list of attached bridges, as text and as JSON, and that its indices choose those boards.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Puts commas between entries made by device() and wraps them as the scenario's device list. An
// empty list gives {"devices": []}, a desk with nothing attached. The result ends in "}", which
// the last test cuts off to append faults.
std::string devices(const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& d : list) {
        joined += (joined.empty() ? "" : ", ") + d;
    }
    return R"({"devices": [)" + joined + "]}";
}

// Several boards with other bridges between them, one flagged with its strings kept, one held
// open elsewhere and listed with empty strings, a serial that fills its field, a name that is no
// ASCII, links at USB 3 and USB 2.
const std::string DESK = devices({
    device(BOARD, "VK0001", R"(, "usb": 3)"),
    device("Another FT600 bridge", "OT77", R"(, "usb": 2)"),
    device(BOARD, "VK0002", R"(, "opened": true, "keep_strings": true)"),
    device(BOARD, "VK0003", R"(, "opened": true)"),
    device(BOARD, "ABCDEFGHIJKLMNOP"),
    device("Caf\u00e9 bridge", "Z9"),
});

// The index counts entries that carry the board's description, so the other bridge at location 2
// shows "-" and VK0002 gets 1. VK0003 is opened without keep_strings, so its name and serial are
// withheld and it gets no index. VK0002 is in use too but keeps its index, because its strings are
// still there. The two question marks stand for the two UTF-8 bytes of the accented letter.
const char DESK_TEXT[] =
    "Index  Serial            Location  Status  USB    Description\n"
    "0      VK0001            1         free    USB 3  Vornelikon FT600 USB board\n"
    "-      OT77              2         free    USB 2  Another FT600 bridge\n"
    "1      VK0002            3         in use  -      Vornelikon FT600 USB board\n"
    "-      -                 4         in use  -      (open in another program)\n"
    "2      ABCDEFGHIJKLMNOP  5         free    -      Vornelikon FT600 USB board\n"
    "-      Z9                6         free    -      Caf?? bridge\n";

// The same six entries: a "-" for index or speed becomes null, while the withheld serial and
// description stay empty strings. The accented letter's bytes C3 and A9 come out as one escape per
// byte; in a raw string these backslashes are literal.
const char DESK_JSON[] =
    R"({"devices": [)"
    R"({"index": 0, "serial": "VK0001", "description": "Vornelikon FT600 USB board", )"
    R"("in_use": false, "usb": 3, "location": 1}, )"
    R"({"index": null, "serial": "OT77", "description": "Another FT600 bridge", )"
    R"("in_use": false, "usb": 2, "location": 2}, )"
    R"({"index": 1, "serial": "VK0002", "description": "Vornelikon FT600 USB board", )"
    R"("in_use": true, "usb": null, "location": 3}, )"
    R"({"index": null, "serial": "", "description": "", )"
    R"("in_use": true, "usb": null, "location": 4}, )"
    R"({"index": 2, "serial": "ABCDEFGHIJKLMNOP", "description": "Vornelikon FT600 USB board", )"
    R"("in_use": false, "usb": null, "location": 5}, )"
    R"({"index": null, "serial": "Z9", "description": "Caf\u00c3\u00a9 bridge", )"
    R"("in_use": false, "usb": null, "location": 6}]})"
    "\n";

using BoardList = ProgrammerRun;

// An empty list is a result and not an error: status 0, with the message on standard output.
TEST_F(BoardList, ShowsEveryEntryAsTextAndAsJson) {
    struct {
        std::string what;
        std::string scenario;
        std::string text;
        std::string json;
    } const cases[] = {
        {"a desk of bridges", DESK, DESK_TEXT, DESK_JSON},
        {"no device", devices({}), "No FT600 bridge found.\n", "{\"devices\": []}\n"},
    };
    for (const auto& c : cases) {
        const run_result text = run({"--list"}, c.scenario);
        EXPECT_EQ(text.out, c.text) << c.what;
        EXPECT_EQ(text.err, "") << c.what;
        EXPECT_EQ(text.status, 0) << c.what;
        const run_result json = run({"--json", "--list"}, c.scenario);
        EXPECT_EQ(json.out, c.json) << c.what;
        // Parsing the output as well catches an expected text that is itself not valid JSON.
        EXPECT_TRUE(nlohmann::json::accept(json.out)) << c.what;
        EXPECT_EQ(json.err, "") << c.what;
        EXPECT_EQ(json.status, 0) << c.what;
    }
}

TEST_F(BoardList, ReportsAListThatCannotBeReadOnTheErrorStream) {
    const std::string name = testing_windows() ? "FTD3XX.dll" : "libftd3xx.so";
    struct {
        std::string what;
        std::string scenario;
        library lib;
        std::string says;
    } const cases[] = {
        {"list cannot be made",
         R"({"faults": [{"call": "FT_CreateDeviceInfoList", "status": 32}]})", library::simulated,
         "ERROR: Could not find any device\n"},
        {"list cannot be read", R"({"faults": [{"call": "FT_GetDeviceInfoList", "status": 4}]})",
         library::simulated, "ERROR: Could not find any device\n"},
        {"no library", "", library::none, name},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--list"}, {"--list", "--json"}}) {
            const run_result r = run(args, c.scenario, c.lib);
            EXPECT_EQ(r.out, "") << c.what;
            EXPECT_THAT(r.err, StartsWith("ERROR: ")) << c.what;
            EXPECT_THAT(r.err, HasSubstr(c.says)) << c.what;
            // The first line feed must be the last character, so the message is one finished line.
            // Empty output would pass here, since npos equals 0 - 1 in size_t, but it fails
            // StartsWith above.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
            EXPECT_EQ(r.status, os_status(-100)) << c.what;
        }
    }
}

// The index the list shows is the one a run takes: a run with it opens that very board.
TEST_F(BoardList, ItsIndicesChooseTheBoardsItNames) {
    const std::string image = make_image(5);
    // Dropping the closing brace of DESK leaves room for a faults member, so the devices stay the
    // same while FT_Create fails. The run then ends at the open, and the trace still names the
    // serial it asked for.
    const std::string refusing =
        DESK.substr(0, DESK.size() - 1) + R"(, "faults": [{"call": "FT_Create", "status": 2}]})";
    const nlohmann::json listed = nlohmann::json::parse(run({"--list", "--json"}, DESK).out);
    int free_boards = 0;
    for (const nlohmann::json& entry : listed.at("devices")) {
        // Leaves indices 0 and 2, the boards VK0001 and ABCDEFGHIJKLMNOP; index 1 is in use.
        if (entry.at("index").is_null() || entry.at("in_use").get<bool>()) {
            continue;
        }
        ++free_boards;
        const std::string index = std::to_string(entry.at("index").get<int>());
        const run_result r = run({image, index}, refusing);
        std::string opened;
        for (const trace_line& line : parse_trace(r.trace)) {
            if (line.name == "FT_Create") {
                opened = line.fields.at("serial");
            }
        }
        EXPECT_EQ(opened, entry.at("serial").get<std::string>()) << "index " << index;
    }
    // Without this count, a list with no free board would skip the comparisons and pass.
    EXPECT_EQ(free_boards, 2);
}

}  // namespace
