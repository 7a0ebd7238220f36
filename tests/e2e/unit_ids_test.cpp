// Unit IDs: each board holding its own ID in its flash, in every format, what a failure, a kill and
// a second program sharing the journal do to the IDs, and the files refused before any board is
// touched.
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr uint64_t IMAGE_SIZE = 5002;  // two chunks: the ID lies in the second unless moved

// The location becomes part of the name a station prints: VK000001 at location 1 is shown as "1
// VK000001".
std::string plugged(const std::string& serial, int location) {
    return device(BOARD, serial, ", \"location\": " + std::to_string(location));
}

// `faults` is a whole JSON array with its brackets, and the key is left out when it is empty. The
// default board programs a chunk in 300 microseconds, which keeps these many runs short.
std::string scenario_of(const std::vector<std::string>& devices, const std::string& faults = "",
                        const std::string& board = R"({"programming_time_us": 300})") {
    std::string list;
    for (const std::string& d : devices) {
        list += (list.empty() ? "" : ", ") + d;
    }
    return R"({"board": )" + board + R"(, "devices": [)" + list + "]" +
           (faults.empty() ? "" : R"(, "faults": )" + faults) + "}";
}

// The bytes that the text form of an ID stands for in `format`, as the image holds them.
std::string id_bytes(const std::string& format, const std::string& text) {
    // Text is filled up with NUL bytes to the size after the colon: VK100-23 in text:12 is eight
    // characters and four NULs. The text must not be longer than that size, or the subtraction
    // wraps around.
    if (format.rfind("text:", 0) == 0) {
        return text + std::string(std::stoul(format.substr(5)) - text.size(), '\0');
    }
    std::string bytes;
    if (format == "mac") {
        // Steps of three pass over the separator after each pair of digits, so the 17 characters
        // of an address give six bytes.
        for (size_t i = 0; i < text.size(); i += 3) {
            bytes += static_cast<char>(std::stoul(text.substr(i, 2), nullptr, 16));
        }
        return bytes;
    }
    // The two digits after the "u" are the width in bits: u16le gives 2 bytes, u32be 4 and u64le
    // 8.
    const size_t size = std::stoul(format.substr(1, 2)) / 8;
    const uint64_t value = std::stoull(text);
    // Lowest byte first, and turned round at the end for the "be" formats: 256 as u16 is 00 01
    // here and 01 00 after the turn.
    for (size_t i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return format.ends_with("be") ? std::string(bytes.rbegin(), bytes.rend()) : bytes;
}

// Parsing throws on a line that is not JSON, which fails the test. A journal with a torn line
// therefore cannot be read through this function or id_states().
std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : lines_of(text)) {
        if (!line.empty()) {
            lines.push_back(nlohmann::json::parse(line));
        }
    }
    return lines;
}

// Each test writes a definition to ids.txt, runs the program on it and compares three accounts of
// the same ID: the board's flash, the journal beside ids.txt and the records in log.jsonl. The
// journal outlives a run, so what a second run gets depends on the first; tests that need a fresh
// counter remove it.
class UnitIds : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        // Without a flash of its own for each board, flash_of() could not tell which board
        // received which ID.
        flash_per_board_ = true;
        image_ = make_image(IMAGE_SIZE);
    }

    void write(const std::string& name, const std::string& text) const {
        // Binary, so that no line end is changed on Windows: sent.bin must keep its bytes for the
        // hash. An existing file is replaced.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // A counter of u32le IDs from 100000 at 4500, and what else is given.
    void write_ids(const std::string& more = "", const std::string& last = "199999") const {
        write("ids.txt", "offset 4500\nformat u32le\nfirst 100000\nlast " + last + "\n" + more);
    }

    std::string journal() const { return read_whole_file(dir_ / "ids.txt.journal"); }

    // The journal's ID lines, "ID state", in order.
    std::vector<std::string> id_states() const {
        std::vector<std::string> states;
        for (const nlohmann::json& line : json_lines(journal())) {
            // Journal lines without an ID are passed over; the states count only what happened to
            // IDs.
            if (line.contains("id")) {
                states.push_back(line["id"].get<std::string>() + " " +
                                 line["state"].get<std::string>());
            }
        }
        return states;
    }

    // One record for each board result. Runs add to an existing log, so after two runs the later
    // one is at the back.
    std::vector<nlohmann::json> records() const {
        return json_lines(read_whole_file(dir_ / "log.jsonl"));
    }

    // That the board's flash is the image with the ID of its record at `offset`, and that the
    // record's hash of what was sent is the flash's.
    void expect_flash_holds(const nlohmann::json& record, const std::string& flash,
                            const std::string& format, uint64_t offset) {
        const std::string id = record["unit_id"].get<std::string>();
        const std::string bytes = id_bytes(format, id);
        // The expected image is built apart from the program: the plain image with the ID's bytes
        // laid over it at the offset. As many bytes are replaced as put in, so its length stays
        // the same.
        std::string expected = image_bytes(IMAGE_SIZE);
        expected.replace(offset, bytes.size(), bytes);
        // The flash is two bytes longer than the file, as 5002 is padded to 5004. A failure here
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(flash.size(), IMAGE_SIZE + 2) << id;
        EXPECT_TRUE(flash.substr(0, IMAGE_SIZE) == expected) << id;
        // The padding is cut off before hashing, since the record's hash covers the image's 5002
        // bytes and not the two added ones.
        write("sent.bin", flash.substr(0, IMAGE_SIZE));
        EXPECT_EQ(record["sent_sha256"], sha256_of_file((dir_ / "sent.bin").string())) << id;
        // The two hashes of a record must differ: the ID changes the bytes sent, so a hash equal
        // to the one of the unchanged image would mean that it was not counted.
        EXPECT_NE(record["sent_sha256"], record["sha256"]) << id;
        EXPECT_EQ(record["unit_id_state"], "programmed") << id;
    }

    std::string image_;
};

struct format_case {
    std::string name;
    uint64_t offset;
    // Must begin with "format " and the format's name on its first line, because the test cuts the
    // name out by position.
    std::string definition;  // the ID file's format and source
    std::string list;        // the list file's text, when the source is one
    std::vector<std::string> first_three;
};

// GoogleTest finds this by its name and prints a case with it; without it, a failing case would be
// shown as raw bytes or member by member.
void PrintTo(const format_case& c, std::ostream* out) {
    *out << c.name;
}

class EachFormat : public UnitIds, public ::testing::WithParamInterface<format_case> {};

// Three boards are programmed by one station, and any of them may get any of the three IDs. Each
// flash is therefore checked against its own record, and the IDs as a whole against the expected
// ones.
TEST_P(EachFormat, EachBoardOfAStationHoldsItsOwnIdAtTheOffset) {
    const format_case& c = GetParam();
    write("ids.txt", "offset " + std::to_string(c.offset) + "\n" + c.definition);
    if (!c.list.empty()) {
        write("ids.list", c.list);
    }
    const run_result r =
        run({image_, "--watch", "--count", "3", "--unit-ids", "ids.txt", "--log", "log.jsonl"},
            scenario_of({plugged("VK000001", 1), plugged("VK000002", 2), plugged("VK000003", 3)}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<nlohmann::json> logged = records();
    ASSERT_EQ(logged.size(), 3u);
    std::set<std::string> given;
    // Seven characters are "format ", and the name runs to the line's end: for u16le the line
    // break is at 12, which leaves five characters.
    const std::string format = c.definition.substr(7, c.definition.find('\n') - 7);
    for (const nlohmann::json& record : logged) {
        const std::string serial = record["serial"].get<std::string>();
        const std::string id = record["unit_id"].get<std::string>();
        given.insert(id);
        expect_flash_holds(record, flash_of(serial), format, c.offset);
        // Its first line after it arrived, and its result.
        const std::vector<std::string> lines =
            board_lines(r.out, std::to_string(record["location"].get<int>()) + " " + serial);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0], "arrived");
        EXPECT_EQ(lines[1], "Unit ID: " + id);
        EXPECT_EQ(lines[2], "Rebooting board into bootloader mode.");
        EXPECT_THAT(lines, ::testing::Contains("programmed (unit ID " + id + ")"));
    }
    // A set, so the order does not matter, but an ID given twice would leave it one short of
    // three.
    EXPECT_EQ(given, std::set<std::string>(c.first_three.begin(), c.first_three.end()));
    std::vector<std::string> states = id_states();
    // Boards work at the same time, so their journal lines may interleave; both sides are sorted
    // before they are compared. Each ID must have exactly one reservation and one outcome.
    std::sort(states.begin(), states.end());
    std::vector<std::string> expected;
    for (const std::string& id : c.first_three) {
        expected.push_back(id + " programmed");
        expected.push_back(id + " reserved");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(states, expected);
}

// The range starts two below a carry: after FE and FF the third address has to move on to 3B:00.
const char MACS[] = "format mac\nfirst 00:1B:44:11:3A:FE\nlast 00:1B:44:11:3B:10\n";

// The ranges are picked for their edges. The u16le and u32be counters end on the largest value of
// their type and are used up by the three boards; step 2 from 0x100 gives 256, 258 and 260; the
// number 100231 in text:8 is filled with zeros to 00100231. At offset 4092 the eight bytes fall
// half into each chunk.
INSTANTIATE_TEST_SUITE_P(
    Counters, EachFormat,
    ::testing::Values(
        format_case{"u16le",
                    4500,
                    "format u16le\nfirst 65533\nlast 65535\n",
                    "",
                    {"65533", "65534", "65535"}},
        format_case{"u16be",
                    4500,
                    "format u16be\nfirst 0x100\nlast 0x1FF\nstep 2\n",
                    "",
                    {"256", "258", "260"}},
        format_case{"u32le",
                    4500,
                    "format u32le\nfirst 100000\nlast 199999\n",
                    "",
                    {"100000", "100001", "100002"}},
        format_case{"u32be",
                    4500,
                    "format u32be\nfirst 4294967293\nlast 4294967295\n",
                    "",
                    {"4294967293", "4294967294", "4294967295"}},
        // Across the boundary of the first two chunks.
        format_case{"u64le",
                    4092,
                    "format u64le\nfirst 0x0102030405060708\nlast 0x0102030405060800\n",
                    "",
                    {"72623859790382856", "72623859790382857", "72623859790382858"}},
        // The last bytes of the file.
        format_case{"u64be", 4994, "format u64be\nfirst 1\nlast 3\n", "", {"1", "2", "3"}},
        format_case{
            "mac", 4500, MACS, "", {"00:1B:44:11:3A:FE", "00:1B:44:11:3A:FF", "00:1B:44:11:3B:00"}},
        format_case{"text8",
                    0,
                    "format text:8\nfirst 100231\nlast 199999\n",
                    "",
                    {"00100231", "00100232", "00100233"}}),
    [](const ::testing::TestParamInfo<format_case>& param) { return param.param.name; });

// List IDs are given in the file's order, not sorted: 7, 3, 9, with the comment and the blank line
// skipped and 11 left over. A MAC written with dashes is reported with colons. The twelve bytes at
// 4090 put six in the first chunk and six in the second.
INSTANTIATE_TEST_SUITE_P(
    Lists, EachFormat,
    ::testing::Values(format_case{"u32le",
                                  4500,
                                  "format u32le\nlist ids.list\n",
                                  "7\n# skipped\n\n3\n9\n11\n",
                                  {"7", "3", "9"}},
                      format_case{"mac",
                                  4500,
                                  "format mac\nlist ids.list\n",
                                  "00-1B-44-11-3A-B7\n00:1B:44:11:3A:01\n00:1B:44:11:3A:02\n",
                                  {"00:1B:44:11:3A:B7", "00:1B:44:11:3A:01", "00:1B:44:11:3A:02"}},
                      format_case{"text12",
                                  4090,
                                  "format text:12\nlist ids.list\n",
                                  "VK100-000231\nVK100-000232\nVK100-23\n",
                                  {"VK100-000231", "VK100-000232", "VK100-23"}}),
    [](const ::testing::TestParamInfo<format_case>& param) { return param.param.name; });

// What counts is whether the ID's bytes may have reached the board. They are at 4500, in the
// second chunk: a refused first chunk leaves the ID unused, so it is given again, while a failure
// at the final restart comes after they were sent, so it is lost for good.
TEST_F(UnitIds, AFailureBeforeTheIdsChunkGivesItBackAndOneAfterItVoidsIt) {
    struct {
        std::string name;
        std::string faults;
        std::string state;    // in the journal and the record
        std::string closing;  // the single run's last line
        std::string next;     // the ID the next run gets
    } const cases[] = {
        {"the first chunk refused",
         R"([{"call": "FT_WritePipe", "pipe": 2, "nth": 1, "status": 4}])", "released",
         "Unit ID 100000 given back", "100000"},
        {"the final restart failing", R"([{"call": "FT_WriteGPIO", "nth": 4, "status": 32}])",
         "void", "Unit ID 100000 void", "100001"},
    };
    for (const auto& c : cases) {
        // Each case starts its counter at 100000 again and must find two records in the log, so
        // nothing may be left from the case before.
        std::filesystem::remove(dir_ / "ids.txt.journal");
        std::filesystem::remove(dir_ / "log.jsonl");
        write_ids();
        const run_result failed = run({image_, "--unit-ids", "ids.txt", "--log", "log.jsonl"},
                                      scenario_of({plugged("VK000001", 1)}, c.faults));
        EXPECT_EQ(failed.status, os_status(-1)) << c.name;
        EXPECT_THAT(lines_of(failed.out), ::testing::Contains("Unit ID: 100000")) << c.name;
        EXPECT_EQ(lines_of(failed.out).back(), c.closing) << c.name;
        const run_result next = run({image_, "--unit-ids", "ids.txt", "--log", "log.jsonl"},
                                    scenario_of({plugged("VK000001", 1)}));
        EXPECT_EQ(next.status, 0) << c.name << next.err;
        EXPECT_THAT(lines_of(next.out), ::testing::Contains("Unit ID: " + c.next)) << c.name;
        const std::string state = c.state == "void" ? "void" : "released";
        // The failed run and the next one share the journal. A released ID is reserved a second
        // time under the same number; after a void one the counter moves on to 100001.
        EXPECT_THAT(id_states(), ElementsAre("100000 reserved", "100000 " + state,
                                             c.next + " reserved", c.next + " programmed"))
            << c.name;
        const std::vector<nlohmann::json> logged = records();
        ASSERT_EQ(logged.size(), 2u) << c.name;
        EXPECT_EQ(logged[0]["unit_id"], "100000") << c.name;
        EXPECT_EQ(logged[0]["unit_id_state"], c.state) << c.name;
        expect_flash_holds(logged[1], flash_of("VK000001"), "u32le", 4500);
    }
}

// SIGKILL cannot be caught, so the program has no chance to record an outcome. The next program
// has to settle the open reservation instead, and must not give that ID to another board, since
// part of the image may already hold it.
TEST_F(UnitIds, ARunKilledMidImageLeavesItsIdVoidForTheNextProgram) {
    write_ids();
    {
        // The second chunk, which holds the ID, is never taken: the program is killed meanwhile.
        live_run killed(
            dir_, {image_, "--unit-ids", "ids.txt"},
            scenario_of({plugged("VK000001", 1)},
                        R"([{"call": "FT_WritePipe", "pipe": 2, "nth": 2, "block": true}])"),
            output_setup::files);
        // By the first progress line the reservation is in the journal, and the blocked second
        // write keeps the run from finishing before the kill.
        ASSERT_TRUE(killed.wait_for_output("Progress:"));
        killed.send(SIGKILL);
        killed.finish();
    }
    // The reservation must have been written before the board was programmed, or nothing would
    // show that the ID is taken.
    EXPECT_THAT(id_states(), ElementsAre("100000 reserved"));
    const run_result next =
        run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)}));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_THAT(next.err, ::testing::MatchesRegex("WARNING: Unit ID 100000 was reserved for "
                                                  "VK000001 at [-0-9T:.]+Z by a run that did not "
                                                  "end; it is not given again\n"));
    EXPECT_THAT(lines_of(next.out), ::testing::Contains("Unit ID: 100001"));
    // The run before recorded the ID as void, so this one has nothing left to settle and gives no
    // warning.
    const run_result after =
        run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)}));
    EXPECT_EQ(after.err, "");
    EXPECT_THAT(lines_of(after.out), ::testing::Contains("Unit ID: 100002"));
    EXPECT_THAT(id_states(),
                ElementsAre("100000 reserved", "100000 void", "100001 reserved",
                            "100001 programmed", "100002 reserved", "100002 programmed"));
}

// An open reservation looks the same in the journal whether its program was killed or is still
// running. The second program must tell them apart: it may not void 100000, nor warn about it,
// while the first still waits for its board.
TEST_F(UnitIds, TwoProgramsSharingAJournalGiveDistinctIdsAndVoidNothing) {
    write_ids();
    // The first program is still in its board's final wait when the second starts and ends.
    const std::filesystem::path first_dir = dir_ / "first";
    // The first program runs in a folder of its own, so that the two runs' files do not mix. It is
    // given the full path of ids.txt, and both then use the one journal beside that file.
    std::filesystem::create_directories(first_dir);
    const std::string ids = (dir_ / "ids.txt").string();
    live_run first(first_dir, {image_, "--unit-ids", ids},
                   scenario_of({plugged("VK000001", 1)}, "",
                               R"({"programming_time_us": 300, "finishing_time_us": 3000000})"),
                   output_setup::files);
    ASSERT_TRUE(first.wait_for_output("Waiting for programmer to finish"));
    // This run has to end within the three seconds of the first board's final wait; only then are
    // the two programs alive together.
    const run_result second =
        run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000002", 1)}));
    const run_result first_result = first.finish();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_THAT(lines_of(second.out), ::testing::Contains("Unit ID: 100001"));
    EXPECT_EQ(first_result.status, 0) << first_result.err;
    EXPECT_THAT(lines_of(first_result.out), ::testing::Contains("Unit ID: 100000"));
    EXPECT_THAT(lines_of(first_result.out).back(), "Unit ID 100000 programmed");
    // The first reservation came before the second program started; the outcomes in either order.
    const std::vector<std::string> states = id_states();
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[0], "100000 reserved");
    EXPECT_THAT(states, ::testing::UnorderedElementsAre("100000 reserved", "100001 reserved",
                                                        "100001 programmed", "100000 programmed"));
}

// A program that died while writing can leave half a line without a line end. The next one must
// skip it, keep it as it is and begin its own entry on a new line, or its first reservation would
// be joined to the torn text and lost too.
TEST_F(UnitIds, ATornLineIsSkippedWithAWarningAndKeptOnALineOfItsOwn) {
    write_ids();
    ASSERT_EQ(run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)})).status,
              0);
    const std::string before = journal();
    // Lines are counted from one, so the torn text is one past the whole lines written so far.
    const size_t torn_line = lines_of(before).size() + 1;
    std::ofstream(dir_ / "ids.txt.journal", std::ios::app | std::ios::binary)
        << R"({"id": "100001", "state": "reser)";
    const run_result r =
        run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: Line " + std::to_string(torn_line) +
                         " of the unit-ID journal ids.txt.journal cannot be read and is skipped\n");
    // Nothing given was lost: the torn reservation never reached the disk whole.
    EXPECT_THAT(lines_of(r.out), ::testing::Contains("Unit ID: 100001"));
    const std::vector<std::string> lines = lines_of(journal());
    ASSERT_GT(lines.size(), torn_line);
    // The torn text is still there unchanged, and everything after it parses. Reading the journal
    // line by line avoids json_lines(), which would throw here.
    EXPECT_EQ(lines[torn_line - 1], R"({"id": "100001", "state": "reser)");
    for (size_t i = torn_line; i < lines.size(); ++i) {
        EXPECT_TRUE(nlohmann::json::accept(lines[i])) << lines[i];
    }
}

// The two boards take 100000 and 100001. When the first comes back, "reuse serial" gives it 100000
// again; without that line it counts as a new board and gets 100002.
TEST_F(UnitIds, ReuseSerialGivesAProgrammedBoardItsOwnIdAgain) {
    for (const bool reuse : {true, false}) {
        // The second round has another definition and expects the same numbers, so it needs a new
        // journal.
        std::filesystem::remove(dir_ / "ids.txt.journal");
        write_ids(reuse ? "reuse serial\n" : "");
        for (const char* serial : {"VK000001", "VK000002"}) {
            ASSERT_EQ(
                run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged(serial, 1)})).status,
                0);
        }
        const run_result again = run({image_, "--unit-ids", "ids.txt", "--log", "log.jsonl"},
                                     scenario_of({plugged("VK000001", 1)}));
        ASSERT_EQ(again.status, 0) << again.err;
        const std::string id = reuse ? "100000" : "100002";
        EXPECT_THAT(lines_of(again.out), ::testing::Contains("Unit ID: " + id)) << reuse;
        expect_flash_holds(records().back(), flash_of("VK000001"), "u32le", 4500);
        EXPECT_EQ(records().back()["unit_id"], id);
        std::filesystem::remove(dir_ / "log.jsonl");
    }
}

TEST_F(UnitIds, EveryJsonEventOfTheBoardNamesItsId) {
    write_ids();
    const run_result r =
        run({image_, "--json", "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<nlohmann::json> events = json_lines(r.out);
    ASSERT_GE(events.size(), 3u);
    // The ID has to be in the first event already, which means that it is reserved before anything
    // is reported about the board.
    for (const nlohmann::json& event : events) {
        EXPECT_EQ(event["unit_id"], "100000") << event.dump();
    }
    EXPECT_EQ(events.back()["event"], "done");
}

TEST_F(UnitIds, TheCommandPerResultLearnsTheIdAndWhatTheJournalRecorded) {
    write_ids();
    // cmd expands !NAME! when the command runs, the shell $NAME. Both print the same text, which
    // is then looked for on the program's standard error.
    const std::string command = testing_windows()
                                    ? "echo id=!PROGRAMMER_UNIT_ID! !PROGRAMMER_UNIT_ID_STATE!"
                                    : "echo id=$PROGRAMMER_UNIT_ID $PROGRAMMER_UNIT_ID_STATE";
    const run_result r = run({image_, "--unit-ids", "ids.txt", "--on-result", command},
                             scenario_of({plugged("VK000001", 1)}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("id=100000 programmed"));
}

// Two IDs for three boards. The third must fail before it is opened and the station must end by
// itself, as no --count is given; the same shortage with --all still programs the two boards that
// got an ID.
TEST_F(UnitIds, WithNoIdLeftTheBoardIsNotTouchedAndAStationTakesNoMore) {
    write_ids("", "100001");
    const std::string scenario =
        scenario_of({plugged("VK000001", 1), plugged("VK000002", 2), plugged("VK000003", 3)});
    const run_result r =
        run({image_, "--watch", "--unit-ids", "ids.txt", "--log", "log.jsonl"}, scenario);
    EXPECT_EQ(r.status, os_status(-1)) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[3 VK000003] failed (status -1): ERROR: No unit ID left in "
                                 "ids.txt\n"));
    EXPECT_THAT(r.err, HasSubstr("[3 VK000003] ERROR: No unit ID left in ids.txt\n"));
    EXPECT_THAT(r.err,
                HasSubstr("The station takes no more boards: it cannot give them a unit ID\n"));
    EXPECT_EQ(lines_of(r.out).back(), "2 programmed, 1 failed");
    // The library opens a board with FT_Create, so no such call for this serial shows that the
    // board was left alone.
    for (const trace_line& line : parse_trace(r.trace)) {
        EXPECT_FALSE(line.name == "FT_Create" && line.fields.count("serial") != 0 &&
                     line.fields.at("serial") == "VK000003");
    }
    const std::vector<nlohmann::json> logged = records();
    ASSERT_EQ(logged.size(), 3u);
    for (const nlohmann::json& record : logged) {
        if (record["serial"] == "VK000003") {
            // The refused board is still logged, with no attempt made and without a unit_id key,
            // so that the log accounts for all three.
            EXPECT_EQ(record["attempts"], 0);
            EXPECT_EQ(record["status"], -1);
            EXPECT_FALSE(record.contains("unit_id"));
        } else {
            expect_flash_holds(record, flash_of(record["serial"].get<std::string>()), "u32le",
                               4500);
        }
    }
    // Several boards run those that got an ID.
    std::filesystem::remove(dir_ / "ids.txt.journal");
    // With a new journal the same two IDs are free again, and here they go to the boards in their
    // order.
    const run_result several = run({image_, "--all", "--unit-ids", "ids.txt"}, scenario);
    EXPECT_EQ(several.status, os_status(-1));
    EXPECT_THAT(lines_of(several.out),
                ::testing::IsSupersetOf({"[VK000001] programmed (unit ID 100000)",
                                         "[VK000002] programmed (unit ID 100001)",
                                         "[VK000003] failed (status -1): ERROR: No unit ID left in "
                                         "ids.txt",
                                         "2 of 3 boards programmed"}));
}

// One valid run makes a journal, then each wrong definition takes the place of ids.txt. A refusal
// has to come with status -2, before a board is opened and without a change to the journal.
TEST_F(UnitIds, AWrongFileOrJournalIsRefusedBeforeAnyBoardIsTouched) {
    const std::string ids = "offset 4500\nformat u32le\n";
    struct {
        std::string file;
        std::string error;  // the start of the message
    } const cases[] = {
        {ids + "first 1\nlast 9\ncolour red\n", "ERROR: ids.txt:5: unknown key colour\n"},
        {ids + "first 1\nfirst 2\nlast 9\n",
         "ERROR: ids.txt:4: first is given on line 3 already\n"},
        {"format u32le\nfirst 1\nlast 9\n", "ERROR: ids.txt:3: no offset is given\n"},
        {"offset 1\nfirst 1\nlast 9\n", "ERROR: ids.txt:3: no format is given\n"},
        {ids, "ERROR: ids.txt:2: no IDs are given: first and last, or list\n"},
        {ids + "first 1\nlast 9\nlist ids.list\n",
         "ERROR: ids.txt:5: a counter (first, last, step) and a list cannot both be given\n"},
        {ids + "first 9\nlast 1\n", "ERROR: ids.txt:4: first 9 comes after last 1\n"},
        {ids + "first 1\nlast 9\nstep 0\n",
         "ERROR: ids.txt:5: step 0 is no whole number of at least 1\n"},
        {"offset 4500\nformat u16le\nfirst 1\nlast 70000\n",
         "ERROR: ids.txt:4: last 70000 does not fit u16le"},
        {ids + "list missing.list\n", "ERROR: ids.txt:3: cannot read the list "},
        {"offset 4999\nformat u32le\nfirst 1\nlast 9\n",
         "ERROR: The unit ID at bytes 4999 to 5002 does not fit in the 5002-byte image\n"},
        {ids + "first 1\nlast 9\njournal missing/ids.journal\n",
         "ERROR: Cannot use the unit-ID journal "},
        // The journal that the first case of a counter from 100000 made.
        {ids + "first 100000\nlast 100098\n",
         "ERROR: The unit-ID journal ids.txt.journal belongs to another definition\n"},
    };
    write_ids();
    ASSERT_EQ(run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)})).status,
              0);
    // The journal stays through the loop and belongs to the counter from 100000 to 199999. The
    // last case changes only the end of that range and must be refused for it; an ID outside the
    // image is reported as such first, although its definition differs too. Four bytes at 4999 end
    // at 5002, one past the last byte, 5001.
    const std::string journal_before = journal();
    for (const auto& c : cases) {
        write("ids.txt", c.file);
        const run_result r =
            run({image_, "--unit-ids", "ids.txt"}, scenario_of({plugged("VK000001", 1)}));
        EXPECT_EQ(r.status, os_status(-2)) << c.file;
        // Only the start is compared, because some of the expected texts break off before a path
        // or a further explanation.
        EXPECT_THAT(r.err, StartsWith(c.error)) << c.file;
        EXPECT_THAT(r.trace, Not(HasSubstr("FT_Create"))) << c.file;
    }
    EXPECT_EQ(journal(), journal_before);
}

}  // namespace
