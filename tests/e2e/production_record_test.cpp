// The production record that --log appends after every board run, in a single run, with several
// boards and in the station, and the options that a production line pins a run with: the image's
// hash, retries of a failed board and a time limit per board.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "live_run.h"

namespace {

// Kept in the order the program wrote the keys.
using record = nlohmann::ordered_json;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const char INVALID_BOOTLOADER[] = "ERROR: Invalid bootloader image. res: -1";

// Answers as a bootloader only from the third restart on: the first attempt, which restarts twice,
// fails and a second one succeeds.
const char LATE_BOOTLOADER[] =
    R"({"boots": [{"answers": false}, {"answers": false},
                  {"id": "0x4B4C5900", "mode": 1, "version": 3}]})";

std::string padded(std::string bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
}

std::string without_last_line_feed(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// The hash as the system's own tool computes it, not as the program does.
std::string sha256sum(const std::filesystem::path& path) {
    const std::string command = "sha256sum < '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run sha256sum";
        return "";
    }
    char hex[65] = {};
    const size_t got = std::fread(hex, 1, 64, pipe);
    pclose(pipe);
    EXPECT_EQ(got, 64u) << "sha256sum gave no hash";
    return std::string(hex, got);
}

std::string host_name() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Every line of the log as JSON; a line that is no JSON object fails the test.
std::vector<record> records_in(const std::filesystem::path& log) {
    std::vector<record> records;
    for (const std::string& line : lines_of(read_whole_file(log))) {
        record parsed = record::parse(line, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << "not a record: " << line;
        records.push_back(parsed.is_object() ? parsed : record::object());
    }
    return records;
}

// The record of the board with this serial number, an empty object when there is none.
record record_of(const std::vector<record>& records, const std::string& serial) {
    for (const record& r : records) {
        if (r.value("serial", "") == serial) {
            return r;
        }
    }
    ADD_FAILURE() << "no record of " << serial;
    return record::object();
}

std::vector<std::string> keys_of(const record& r) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) {
        keys.push_back(key);
    }
    return keys;
}

// The keys of a record in their order, those that only some records have as asked.
std::vector<std::string> record_keys(bool slot, bool interrupted, bool batch) {
    std::vector<std::string> keys = {"time", "serial", "location"};
    if (slot) {
        keys.push_back("slot");
    }
    keys.insert(keys.end(), {"image", "bytes", "sha256", "status"});
    if (interrupted) {
        keys.push_back("interrupted");
    }
    keys.insert(keys.end(), {"finish_confirmed", "message", "seconds", "attempts",
                             "bootloader_version", "counter"});
    if (batch) {
        keys.push_back("batch");
    }
    keys.insert(keys.end(), {"version", "host"});
    return keys;
}

// A field, or a text that no expectation matches when the record lacks it.
record field(const record& r, const std::string& key) {
    return r.contains(key) ? r.at(key) : record("<no " + key + ">");
}

// "2026-12-20T14:03:07.412Z" as a point in time; none for anything else.
std::optional<std::chrono::system_clock::time_point> utc_time(const record& value) {
    static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z)");
    std::smatch parts;
    const std::string text = value.is_string() ? value.get<std::string>() : "";
    if (!std::regex_match(text, parts, form)) {
        return std::nullopt;
    }
    std::tm fields{};
    fields.tm_year = std::stoi(parts[1]) - 1900;
    fields.tm_mon = std::stoi(parts[2]) - 1;
    fields.tm_mday = std::stoi(parts[3]);
    fields.tm_hour = std::stoi(parts[4]);
    fields.tm_min = std::stoi(parts[5]);
    fields.tm_sec = std::stoi(parts[6]);
    return std::chrono::system_clock::from_time_t(timegm(&fields)) +
           std::chrono::milliseconds(std::stoi(parts[7]));
}

double seconds_of(const record& r) {
    const record seconds = field(r, "seconds");
    return seconds.is_number() ? seconds.get<double>() : -1.0;
}

// A time zone far from UTC for the program while a test runs it, so that a time written in local
// time would show as wrong.
class program_time_zone {
public:
    explicit program_time_zone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        setenv("TZ", zone, 1);
    }
    ~program_time_zone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }
    program_time_zone(const program_time_zone&) = delete;
    program_time_zone& operator=(const program_time_zone&) = delete;

private:
    std::optional<std::string> old_;
};

// Boards at locations 1, 2, ..., each with the settings that follow its serial number.
std::string boards(const std::vector<std::pair<std::string, std::string>>& devices,
                   const std::string& every_board = R"({"programming_time_us": 300})") {
    std::string list;
    uint32_t location = 0;
    for (const auto& [serial, extra] : devices) {
        list += std::string(list.empty() ? "" : ", ") +
                device(BOARD, serial, R"(, "location": )" + std::to_string(++location) + extra);
    }
    return R"({"devices": [)" + list + R"(], "board": )" + every_board + "}";
}

std::string three_boards(const std::string& second_extra = "") {
    return boards({{"VK000001", ""}, {"VK000002", second_extra}, {"VK000003", ""}});
}

// The JSON events of one board, in order.
std::vector<record> events_of(const std::string& out, const std::string& serial) {
    std::vector<record> events;
    for (const std::string& line : lines_of(out)) {
        const record event = record::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object()) << "not an event: " << line;
        if (event.is_object() && event.value("serial", "") == serial) {
            events.push_back(event);
        }
    }
    return events;
}

std::vector<std::string> event_names(const std::vector<record>& events) {
    std::vector<std::string> names;
    for (const record& event : events) {
        names.push_back(event.value("event", ""));
    }
    return names;
}

// The GPIO writes that restart a board into its working image: after them a board runs an image.
size_t working_image_restarts(const std::string& trace, const std::string& serial) {
    size_t restarts = 0;
    for (const trace_line& line : parse_trace(trace)) {
        restarts += line.name == "FT_WriteGPIO" && line.fields.count("dev") != 0 &&
                    line.fields.at("dev") == serial && line.fields.at("levels") == "0";
    }
    return restarts;
}

size_t count_events(const std::string& trace, const std::string& name) {
    size_t count = 0;
    for (const trace_line& line : parse_trace(trace)) {
        count += line.name == name;
    }
    return count;
}

class Record : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        log_ = dir_ / "production.jsonl";
    }

    std::vector<record> records() const { return records_in(log_); }

    // What every record of a run of this image says alike.
    void expect_image_fields(const record& r, const std::string& image, uint64_t bytes) {
        EXPECT_EQ(field(r, "image"), image);
        EXPECT_EQ(field(r, "bytes"), bytes) << "the file's size, not the size sent";
        EXPECT_EQ(field(r, "sha256"), sha256sum(dir_ / image));
        EXPECT_EQ(field(r, "version"), "programmer " E2E_VERSION) << "as --version says";
        EXPECT_EQ(field(r, "host"), host_name());
    }

    void expect_programmed(const record& r, int attempts = 1) {
        EXPECT_EQ(field(r, "status"), 0);
        EXPECT_EQ(field(r, "finish_confirmed"), true);
        EXPECT_EQ(field(r, "message"), "");
        EXPECT_EQ(field(r, "attempts"), attempts);
        EXPECT_EQ(field(r, "bootloader_version"), 3);
    }

    std::filesystem::path log_;
};

using RecordLog = Record;

TEST_F(RecordLog, ASingleRunAppendsOneRecordOfItsBoard) {
    // A name beyond ASCII, given as a relative path that must stay exactly as written.
    const std::string file = "\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin";
    const std::string image = "./" + file;
    make_image(5002, file);
    const program_time_zone zone("XST-9");
    const auto before = std::chrono::system_clock::now();
    const run_result r =
        run({image, "--log", "production.jsonl"},
            R"({"devices": [)" + device(BOARD, "VK000123", R"(, "location": 7)") + "]}");
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(r.out, expected_success_out(image, 5002)) << "the record adds nothing to the output";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    const std::string text = read_whole_file(log_);
    ASSERT_EQ(lines_of(text).size(), 1u) << text;
    EXPECT_THAT(text, EndsWith("}\n"));
    EXPECT_TRUE(std::regex_search(text, std::regex(R"("seconds": [0-9]+\.[0-9]{3}, )"))) << text;
    const record rec = records().front();
    EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(false, false, false)));
    EXPECT_EQ(field(rec, "serial"), "VK000123");
    EXPECT_EQ(field(rec, "location"), 7);
    expect_image_fields(rec, image, 5002);
    expect_programmed(rec);
    EXPECT_EQ(field(rec, "counter"), 1);

    // The board's end in UTC: its run's length after the program started, and before it ended.
    const auto at = utc_time(field(rec, "time"));
    ASSERT_TRUE(at) << field(rec, "time");
    const double seconds = seconds_of(rec);
    EXPECT_GE(seconds, 3.0) << "the restarts alone take 3.6 s";
    EXPECT_LE(seconds, std::chrono::duration<double>(after - before).count());
    const auto slack = std::chrono::seconds(1);
    EXPECT_GE(*at, before +
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(seconds)) -
                       slack)
        << field(rec, "time") << " is before the board can have ended";
    EXPECT_LE(*at, after + slack) << field(rec, "time") << " is after the program ended";
}

TEST_F(RecordLog, AFailedRunRecordsItsStatusAndItsWholeMessage) {
    const std::string image = make_image(5002);
    struct {
        const char* what;
        std::string faults;
        int status;
        std::string message;
        record bootloader_version;
    } const cases[] = {
        // The status check's line on standard output and the ERROR line that explains it.
        {"a library that cannot notify",
         R"([{"call": "FT_SetNotificationCallback", "status": 17}])", -1,
         status_check("ft.FT_SetNotificationCallback(", 0x11) +
             "ERROR: The D3XX library or the bridge cannot notify the program of data from the "
             "board: use library release 1.0.4 or later, and a chip configuration with "
             "notifications on both IN channels",
         nullptr},
        {"a refused register write", R"([{"call": "FT_WritePipe", "pipe": 3, "nth": 4,
                                          "status": 4}])",
         -200, without_last_line_feed(register_error("REG_CONTROL, CONTROL_PREPARE")), 3},
        {"a refused chunk", R"([{"call": "FT_WritePipe", "pipe": 2, "nth": 1, "status": 4}])", -1,
         "ERROR: Error writing data. Flashing operation aborted. -1", 3},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log_);
        const run_result r =
            run({image, "--log", log_.string()}, R"({"faults": )" + c.faults + "}");
        EXPECT_EQ(r.status, os_status(c.status)) << c.what;
        const std::vector<record> records = this->records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        const record& rec = records.front();
        EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(false, false, false))) << c.what;
        EXPECT_EQ(field(rec, "status"), c.status) << c.what;
        EXPECT_EQ(field(rec, "message"), c.message) << c.what;
        EXPECT_EQ(field(rec, "bootloader_version"), c.bootloader_version) << c.what;
        EXPECT_EQ(field(rec, "attempts"), 1) << c.what;
        EXPECT_EQ(field(rec, "counter"), 1) << c.what;
        expect_image_fields(rec, image, 5002);
    }
}

TEST_F(RecordLog, ABoardThatNeverSaidItFinishedIsRecordedAndToldSo) {
    const std::string image = make_image(5);
    // The bootloader answers up to the final wait, then no more: the run takes it as done.
    const run_result r = run({image, "--log", log_.string(), "--json"},
                             R"({"board": {"finishing_time_us": 60000000,
                                           "boots": [{"answered_reads": 6}]}})");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(keys_of(records.front()), ElementsAreArray(record_keys(false, false, false)));
    EXPECT_EQ(field(records.front(), "status"), 0);
    EXPECT_EQ(field(records.front(), "finish_confirmed"), false);
    const std::vector<record> events = events_of(r.out, "VK000001");
    ASSERT_FALSE(events.empty()) << r.out;
    EXPECT_EQ(keys_of(events.back()), (std::vector<std::string>{"serial", "event", "status",
                                                                "finish_confirmed", "seconds"}));
    EXPECT_EQ(field(events.back(), "event"), "done");
    EXPECT_EQ(field(events.back(), "finish_confirmed"), false);
}

TEST_F(RecordLog, SeveralBoardsAreRecordedEachWithItsNumberInListOrder) {
    flash_per_board_ = true;
    const std::string image = make_image(5002);
    // The silent board ends seconds after the others: the records' order in the file is not the
    // order of the numbers.
    const run_result r = run({image, "--all", "--log", log_.string()},
                             three_boards(R"(, "board": {"boots": [{"answers": false}]})"));
    EXPECT_EQ(r.status, os_status(-101));
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 3u) << read_whole_file(log_);
    const std::vector<std::string> serials = {"VK000001", "VK000002", "VK000003"};
    for (size_t i = 0; i < serials.size(); ++i) {
        const record rec = record_of(records, serials[i]);
        EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(false, false, false))) << serials[i];
        EXPECT_EQ(field(rec, "counter"), i + 1) << serials[i];
        EXPECT_EQ(field(rec, "location"), i + 1) << serials[i];
        expect_image_fields(rec, image, 5002);
    }
    expect_programmed(record_of(records, "VK000001"));
    expect_programmed(record_of(records, "VK000003"));
    const record failed = record_of(records, "VK000002");
    EXPECT_EQ(field(failed, "status"), -101);
    EXPECT_EQ(field(failed, "message"), INVALID_BOOTLOADER);
    EXPECT_EQ(field(failed, "bootloader_version"), nullptr);
    EXPECT_EQ(field(failed, "attempts"), 1);
}

TEST_F(RecordLog, AnInterruptedBoardIsRecordedWithoutAStatus) {
    // Twenty chunks at 200 ms each: seconds in which to stop it.
    const std::string image = make_image(81920);
    live_run run(dir_, {image, "--log", log_.string()},
                 R"({"board": {"programming_time_us": 200000}})", output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Programmed size: 81920"));
    run.send(SIGINT);
    const run_result r = run.finish();
    EXPECT_EQ(r.status,
              testing_windows() ? os_status(static_cast<int>(0xC000013A)) : 1000 + SIGINT);
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 1u) << read_whole_file(log_);
    const record& rec = records.front();
    EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(false, true, false)));
    EXPECT_EQ(field(rec, "status"), nullptr);
    EXPECT_EQ(field(rec, "interrupted"), true);
    EXPECT_EQ(field(rec, "bootloader_version"), 3);
}

TEST_F(RecordLog, RecordsFollowWhatTheLogHeldBeforeAndCarryTheBatch) {
    const std::string earlier = R"({"serial": "VK000000", "note": "written before"})"
                                "\n";
    std::ofstream(log_, std::ios::binary) << earlier;
    const std::string image = make_image(5002);
    for (const char* batch : {"B-2291", "B-2292"}) {
        const run_result r = run({image, "--log", log_.string(), "--batch", batch});
        EXPECT_EQ(r.status, 0) << batch;
        EXPECT_EQ(r.out, expected_success_out(image, 5002)) << batch;
    }
    EXPECT_THAT(read_whole_file(log_), StartsWith(earlier));
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 3u) << read_whole_file(log_);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_THAT(keys_of(records[i]), ElementsAreArray(record_keys(false, false, true)));
        // Each program counts its own board runs.
        EXPECT_EQ(field(records[i], "counter"), 1);
    }
    EXPECT_EQ(field(records[1], "batch"), "B-2291");
    EXPECT_EQ(field(records[2], "batch"), "B-2292");
}

// The boards of two programs end at about the same moment, each appending its record.
TEST_F(RecordLog, TwoProgramsAppendingAtOnceLoseNoRecord) {
    make_image(5002);
    std::set<std::string> serials;
    const auto program = [&](const std::string& name) {
        std::vector<std::pair<std::string, std::string>> devices;
        for (int i = 1; i <= 32; ++i) {
            devices.emplace_back("VK" + name + std::to_string(i), "");
            serials.insert(devices.back().first);
        }
        std::filesystem::create_directories(dir_ / name);
        return std::make_unique<live_run>(
            dir_ / name,
            std::vector<std::string>{"../image.bin", "--all", "--log", "../production.jsonl"},
            boards(devices), output_setup::files);
    };
    {
        const auto first = program("first");
        const auto second = program("second");
        EXPECT_EQ(first->finish().status, 0);
        EXPECT_EQ(second->finish().status, 0);
    }
    const std::vector<record> records = this->records();
    EXPECT_EQ(records.size(), serials.size()) << read_whole_file(log_);
    std::set<std::string> recorded;
    for (const record& rec : records) {
        EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(false, false, false))) << rec;
        EXPECT_EQ(field(rec, "status"), 0) << rec;
        recorded.insert(rec.value("serial", ""));
    }
    EXPECT_EQ(recorded, serials);
}

TEST_F(RecordLog, ALogThatCannotBeAppendedToIsRefusedBeforeAnyBoard) {
    const std::string image = make_image(5002);
    std::filesystem::create_directory(dir_ / "logs");
    const std::string scenario = boards({{"VK000001", ""}, {"VK000002", ""}});
    for (const std::string log : {"logs", "missing/production.jsonl"}) {
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{}, {"--all"}, {"--watch", "--count", "1"}}) {
            std::vector<std::string> args = {image, "--log", log};
            args.insert(args.end(), mode.begin(), mode.end());
            const std::string what = log + (mode.empty() ? "" : " " + mode.front());
            const run_result r = run(args, scenario);
            EXPECT_EQ(r.status, os_status(-2)) << what;
            const std::string head = "ERROR: Cannot write the log " + log + ": ";
            EXPECT_THAT(r.err, StartsWith(head)) << what;
            EXPECT_GT(r.err.size(), head.size() + 1) << what << ": a reason";
            EXPECT_EQ(lines_of(r.err).size(), 1u) << what << ": " << r.err;
            EXPECT_THAT(r.out, Not(HasSubstr("Rebooting"))) << what;
            EXPECT_EQ(count_events(r.trace, "FT_Create"), 0u) << what;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "logs"));
}

TEST_F(RecordLog, ALogThatCannotBeWrittenLaterLeavesTheResultsAndIsSaidOnce) {
    if (testing_windows()) {
        GTEST_SKIP() << "a device that takes no write";
    }
    const std::string image = make_image(5002);
    const std::string scenario = boards({{"VK000001", ""}, {"VK000002", ""}});
    const std::string message = "ERROR: Cannot write the log /dev/full: No space left on device";
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string last_line;
    } const cases[] = {
        {"one board", {}, "Rebooting into working image"},
        {"several boards", {"--all"}, "2 of 2 boards programmed"},
        {"the station", {"--watch", "--count", "2"}, "2 programmed, 0 failed"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {image, "--log", "/dev/full"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(args, scenario);
        EXPECT_EQ(r.status, os_status(-1)) << c.what << ": " << r.err;
        const std::vector<std::string> errors = lines_of(r.err);
        ASSERT_EQ(errors.size(), 1u) << c.what << ": " << r.err;
        EXPECT_THAT(errors.front(), EndsWith(message)) << c.what;
        EXPECT_THAT(r.out, EndsWith(c.last_line + "\n")) << c.what;
    }
}

// Opening a FIFO for writing waits for a reader, which may never come. The program may refuse
// such a log, but a stop request must end it either way, as it ends a run at any other wait
// before a board is touched.
TEST_F(RecordLog, ALogThatWaitsForAReaderDoesNotHoldTheProgram) {
    if (testing_windows()) {
        GTEST_SKIP() << "a FIFO and a signal to the Linux process";
    }
    const std::string image = make_image(5002);
    ASSERT_EQ(mkfifo((dir_ / "records.fifo").c_str(), 0600), 0);
    live_run run(dir_, {image, "--log", "records.fifo"}, "", output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Preparing to program 5004 bytes\n"));
    // Time to reach the opening, so that the request comes while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.send(SIGTERM);
    const run_result r = run.finish(std::chrono::seconds(20));
    EXPECT_THAT(r.status, ::testing::AnyOf(os_status(-2), 1000 + SIGTERM));
    EXPECT_EQ(count_events(r.trace, "FT_Create"), 0u);
}

// Whoever reads the log when a board's result shows finds that board's record in it.
TEST_F(RecordLog, ABoardsRecordIsOnDiskBeforeItsResultShows) {
    const std::string image = make_image(5002);
    // The second board is still busy for seconds after the first has ended.
    const std::string scenario =
        boards({{"VK000001", ""}, {"VK000002", R"(, "board": {"finishing_time_us": 3000000})"}});
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string result;
    } const cases[] = {
        {"several boards", {"--all", "--json"}, R"({"serial": "VK000001", "event": "done")"},
        {"the station", {"--watch", "--count", "2"}, "VK000001] programmed"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log_);
        std::vector<std::string> args = {image, "--log", log_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        live_run run(dir_, args, scenario, output_setup::files);
        ASSERT_TRUE(run.wait_for_output(c.result)) << c.what;
        const std::vector<record> shown = records();
        EXPECT_EQ(record_of(shown, "VK000001").value("status", 1), 0) << c.what;
        const run_result r = run.finish();
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(records().size(), 2u) << c.what;
    }
}

using RecordStation = Record;

TEST_F(RecordStation, EveryBoardIsRecordedWithItsSocketInTheOrderItsRunStarted) {
    const std::string image = make_image(5002);
    std::ofstream(dir_ / "slots.txt") << "1 A1\n2 A2\n";
    // Plugged in one after the other; the third socket has no name.
    const std::string scenario = boards({{"VK000001", R"(, "present": [[0, null]])"},
                                         {"VK000002", R"(, "present": [[1000, null]])"},
                                         {"VK000003", R"(, "present": [[2000, null]])"}});
    const run_result r = run({image, "--watch", "--count", "3", "--slots", "slots.txt", "--log",
                              log_.string(), "--batch", "B-2291"},
                             scenario);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 3u) << read_whole_file(log_);
    const std::vector<std::pair<std::string, std::optional<std::string>>> sockets = {
        {"VK000001", "A1"}, {"VK000002", "A2"}, {"VK000003", std::nullopt}};
    for (size_t i = 0; i < sockets.size(); ++i) {
        const auto& [serial, slot] = sockets[i];
        const record rec = record_of(records, serial);
        EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(slot.has_value(), false, true)))
            << serial;
        if (slot) {
            EXPECT_EQ(field(rec, "slot"), *slot);
        }
        EXPECT_EQ(field(rec, "location"), i + 1) << serial;
        EXPECT_EQ(field(rec, "counter"), i + 1) << serial;
        EXPECT_EQ(field(rec, "batch"), "B-2291") << serial;
        expect_image_fields(rec, image, 5002);
        expect_programmed(rec);
    }
}

using RecordHash = Record;

const char EMPTY_SHA256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST_F(RecordHash, AnImageThatIsNotThePinnedOneIsRefusedBeforeAnyBoard) {
    // The largest image, its last word incomplete: the hash is of the file's bytes alone.
    const std::string image = make_image(0x250000 - 3);
    const std::string actual = sha256sum(image);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{image, "--sha256", EMPTY_SHA256},
          {image, "--sha256", upper(EMPTY_SHA256), "--all"}}) {
        const run_result r = run(args, three_boards());
        EXPECT_EQ(r.out, "Reading file " + image + "\nPreparing to program 2424832 bytes\n")
            << args[2];
        EXPECT_EQ(r.err, "ERROR: Image SHA-256 is " + actual + ", expected " + EMPTY_SHA256 + "\n")
            << args[2];
        EXPECT_EQ(r.status, os_status(-1)) << args[2];
        EXPECT_EQ(count_events(r.trace, "FT_Create"), 0u) << args[2];
    }
}

TEST_F(RecordHash, ThePinnedImageRunsAsWithoutThePin) {
    const std::string image = make_image(5002);
    const std::string actual = sha256sum(image);
    for (const std::string& pin : {actual, upper(actual)}) {
        const run_result r = run({image, "--sha256", pin});
        EXPECT_EQ(r.out, expected_success_out(image, 5002)) << pin;
        EXPECT_EQ(r.err, "") << pin;
        EXPECT_EQ(r.status, 0) << pin;
        EXPECT_TRUE(r.flash == padded(image_bytes(5002))) << pin << ": flash differs";
    }
}

TEST_F(RecordHash, TheJsonStartEventCarriesTheImagesHash) {
    const std::string image = make_image(5002);
    const std::string actual = sha256sum(image);
    const std::string scenario = boards({{"VK000001", ""}, {"VK000002", ""}});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{image, "--json", "--serial", "VK000002"},
          {image, "--json", "--all"}}) {
        const run_result r = run(args, scenario);
        EXPECT_EQ(r.status, 0) << args.back();
        size_t starts = 0;
        for (const char* serial : {"VK000001", "VK000002"}) {
            for (const record& event : events_of(r.out, serial)) {
                if (event.value("event", "") == "start") {
                    ++starts;
                    EXPECT_EQ(field(event, "sha256"), actual) << args.back() << ": " << event;
                }
            }
        }
        EXPECT_EQ(starts, args.back() == "--all" ? 2u : 1u) << r.out;
    }
}

using RecordOptions = Record;

TEST_F(RecordOptions, ValuesOutOfTheirRangeAreMisuses) {
    const std::string image = make_image(5002);
    const std::string hex = EMPTY_SHA256;
    struct {
        std::vector<std::string> args;
        const char* option;  // the one the message names
    } const cases[] = {
        {{"--sha256", hex.substr(1)}, "--sha256"},
        {{"--sha256", hex + "0"}, "--sha256"},
        {{"--sha256", "g" + hex.substr(1)}, "--sha256"},
        {{"--sha256", " " + hex.substr(1)}, "--sha256"},
        {{"--sha256="}, "--sha256"},
        {{"--retries", "10"}, "--retries"},
        {{"--retries", "-1"}, "--retries"},
        {{"--time-limit", "0"}, "--time-limit"},
        {{"--time-limit", "3601"}, "--time-limit"},
        {{"--batch", "B-2291"}, "--batch"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {image};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(args);
        const std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : "");
        EXPECT_EQ(r.out, "") << what;
        EXPECT_THAT(r.err, StartsWith("ERROR: ")) << what;
        EXPECT_THAT(r.err, HasSubstr(c.option)) << what;
        EXPECT_THAT(
            r.err, EndsWith("\nUsage: " + program_as_invoked() + " <binary_image> [board_index]\n"))
            << what;
        EXPECT_EQ(r.status, os_status(-2)) << what;
        EXPECT_EQ(r.trace, "") << what << ": the library is not even loaded";
    }
}

using RecordRetries = Record;

TEST_F(RecordRetries, ABoardRetriedFromItsRestartIsProgrammedOnTheNextAttempt) {
    const std::string image = make_image(5002);
    // Attempts are left after the one that succeeds.
    const run_result r = run({image, "--retries", "3", "--log", log_.string()},
                             std::string(R"({"board": )") + LATE_BOOTLOADER + "}");
    const std::string reading = "Reading file " + image + "\nPreparing to program 5004 bytes\n";
    std::string programmed = expected_success_out(image, 5002);
    ASSERT_THAT(programmed, StartsWith(reading));
    programmed.erase(0, reading.size());
    EXPECT_EQ(r.out, reading +
                         "Rebooting board into bootloader mode.\nRetrying (attempt 2 of 4)\n" +
                         programmed);
    EXPECT_EQ(r.err, std::string(INVALID_BOOTLOADER) + "\n") << "the failed attempt's message";
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.flash == padded(image_bytes(5002))) << "flash differs";
    EXPECT_EQ(count_events(r.trace, "board start"), 4u)
        << "two restarts into the bootloader, one more, and one into the working image";
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 1u);
    expect_programmed(records.front(), 2);
}

TEST_F(RecordRetries, AmongSeveralBoardsOnlyTheRetriedOneTellsItsRetry) {
    const std::string image = make_image(5002);
    const std::string scenario =
        boards({{"VK000001", ""}, {"VK000002", std::string(R"(, "board": )") + LATE_BOOTLOADER}});
    for (const bool json : {false, true}) {
        std::filesystem::remove(log_);
        std::vector<std::string> args = {image, "--all", "--retries", "1", "--log", log_.string()};
        if (json) {
            args.push_back("--json");
        }
        const run_result r = run(args, scenario);
        EXPECT_EQ(r.status, 0) << json;
        EXPECT_EQ(r.err, "[VK000002] " + std::string(INVALID_BOOTLOADER) + "\n") << json;
        if (json) {
            const std::vector<record> events = events_of(r.out, "VK000002");
            EXPECT_THAT(event_names(events), ElementsAreArray({"start", "retry", "bootloader",
                                                               "progress", "progress", "done"}));
            if (events.size() > 1) {
                EXPECT_EQ(keys_of(events[1]),
                          (std::vector<std::string>{"serial", "event", "attempt"}));
                EXPECT_EQ(field(events[1], "attempt"), 2);
            }
            EXPECT_THAT(event_names(events_of(r.out, "VK000001")),
                        Not(::testing::Contains("retry")));
        } else {
            std::vector<std::string> retried = {"Rebooting board into bootloader mode.",
                                                "Retrying (attempt 2 of 2)"};
            retried.insert(retried.end(), PROGRAMMED_5002.begin(), PROGRAMMED_5002.end());
            retried.push_back("programmed");
            EXPECT_THAT(board_lines(r.out, "VK000002"), ElementsAreArray(retried));
            std::vector<std::string> first = PROGRAMMED_5002;
            first.push_back("programmed");
            EXPECT_THAT(board_lines(r.out, "VK000001"), ElementsAreArray(first));
            EXPECT_THAT(r.out, EndsWith("\n2 of 2 boards programmed\n"));
        }
        const std::vector<record> records = this->records();
        ASSERT_EQ(records.size(), 2u) << json;
        expect_programmed(record_of(records, "VK000001"), 1);
        expect_programmed(record_of(records, "VK000002"), 2);
    }
}

TEST_F(RecordRetries, WithoutRetriesTheSameBoardFails) {
    const std::string image = make_image(5002);
    const run_result r =
        run({image, "--log", log_.string()}, std::string(R"({"board": )") + LATE_BOOTLOADER + "}");
    EXPECT_EQ(r.out, "Reading file " + image +
                         "\nPreparing to program 5004 bytes\nRebooting board into bootloader "
                         "mode.\n");
    EXPECT_EQ(r.err, std::string(INVALID_BOOTLOADER) + "\n");
    EXPECT_EQ(r.status, os_status(-101));
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(field(records.front(), "status"), -101);
    EXPECT_EQ(field(records.front(), "attempts"), 1);
    EXPECT_EQ(field(records.front(), "bootloader_version"), nullptr);
}

using RecordTimeLimit = Record;

// The limit leaves a board several times the few seconds that a run takes; the busy one would
// take half a minute in its final wait.
TEST_F(RecordTimeLimit, ABoardStillBusyAtTheLimitStopsWithoutItsRestartAndIsNotRetried) {
    const std::string image = make_image(5002);
    const std::string busy = R"(, "board": {"finishing_time_us": 30000000})";
    const std::string late = "ERROR: The board did not finish within 10 s";
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string scenario;
    } const cases[] = {
        {"one board", {}, boards({{"VK000002", busy}})},
        {"several boards", {"--all"}, boards({{"VK000001", ""}, {"VK000002", busy}})},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log_);
        std::vector<std::string> args = {image, "--time-limit", "10",         "--retries",
                                         "2",   "--log",        log_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(args, c.scenario);
        EXPECT_EQ(r.status, os_status(-200)) << c.what;
        EXPECT_THAT(r.out, Not(HasSubstr("Retrying"))) << c.what;
        EXPECT_EQ(working_image_restarts(r.trace, "VK000002"), 0u) << c.what;
        EXPECT_EQ(count_events(r.trace, "board finished"), c.args.empty() ? 0u : 1u) << c.what;
        if (c.args.empty()) {
            EXPECT_THAT(r.out, EndsWith("Waiting for programmer to finish\n")) << c.what;
            EXPECT_EQ(r.err, late + "\n") << c.what;
        } else {
            EXPECT_THAT(board_lines(r.out, "VK000002"),
                        ::testing::Contains("Waiting for programmer to finish"))
                << c.what;
            EXPECT_THAT(r.out, EndsWith("[VK000001] programmed\n[VK000002] failed (status -200): " +
                                        late + "\n1 of 2 boards programmed\n"))
                << c.what;
            EXPECT_EQ(r.err, "[VK000002] " + late + "\n") << c.what;
            EXPECT_EQ(working_image_restarts(r.trace, "VK000001"), 1u) << c.what;
        }
        const std::vector<record> records = this->records();
        ASSERT_EQ(records.size(), c.args.empty() ? 1u : 2u) << c.what;
        const record stopped = record_of(records, "VK000002");
        EXPECT_EQ(field(stopped, "status"), -200) << c.what;
        EXPECT_EQ(field(stopped, "message"), late) << c.what;
        EXPECT_EQ(field(stopped, "attempts"), 1) << c.what;
        EXPECT_EQ(field(stopped, "bootloader_version"), 3) << c.what;
        // Stopped at its limit, the board has run that long by the record's own count.
        EXPECT_GE(seconds_of(stopped), 10.0)
            << c.what << ": recorded as shorter than the limit that stopped it";
    }
}

}  // namespace
