// The production record that --log appends after every board run, in a single run, with several
// boards and in the station, and the options that a production line pins a run with: the image's
// hash, retries of a failed board and a time limit per board.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <functional>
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
const char SILENT_BOOTLOADER[] = R"(, "board": {"boots": [{"answers": false}]})";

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

// What makes a board of boards() wait to be plugged in until the test makes the file `plug`.
std::string plugged_by(const std::filesystem::path& plug) {
    return R"(, "after_file": ")" + plug.string() + "\"";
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

// The boards of two programs end at about the same moment, each appending its record, and the
// log is renamed away once the first is in it, as a rotation may do at any moment.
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
    const std::filesystem::path rotated = dir_ / "production.jsonl.1";
    {
        const auto first = program("first");
        const auto second = program("second");
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto recorded_yet = [this] {
            std::error_code absent;
            const uintmax_t size = std::filesystem::file_size(log_, absent);
            return !absent && size > 0;
        };
        while (!recorded_yet() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::filesystem::rename(log_, rotated);
        EXPECT_EQ(first->finish().status, 0);
        EXPECT_EQ(second->finish().status, 0);
    }
    // Every line of both files a whole record: none torn, none mixed with another.
    std::vector<record> records = records_in(rotated);
    const std::vector<record> later = records_in(log_);
    records.insert(records.end(), later.begin(), later.end());
    for (const std::filesystem::path& file : {rotated, log_}) {
        const std::string text = read_whole_file(file);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
    }
    EXPECT_EQ(records.size(), serials.size()) << read_whole_file(rotated) << "--- renamed before:\n"
                                              << read_whole_file(log_);
    std::set<std::string> recorded;
    for (const record& rec : records) {
        EXPECT_THAT(keys_of(rec), ElementsAreArray(record_keys(false, false, false))) << rec;
        EXPECT_EQ(field(rec, "status"), 0) << rec;
        recorded.insert(rec.value("serial", ""));
    }
    EXPECT_EQ(recorded, serials);
}

// Another program holding the log open, in a process of its own, with the sharing it grants on
// Windows, until it goes.
class file_holder {
public:
    file_holder(const std::filesystem::path& dir, const std::string& file,
                const std::string& sharing)
        : said_(dir / ("holder_" + sharing + ".txt")) {
        std::vector<std::string> argv =
            testing_windows()
                ? std::vector<std::string>{"wine", E2E_WINDOWS_LIBS "/test_programs/hold_file.exe"}
                : std::vector<std::string>{E2E_LINUX_HOLD_FILE};
        argv.insert(argv.end(), {file, sharing});
        std::vector<std::string> env = program_environment(dir, "");
        std::vector<char*> argv_pointers = exec_pointers(argv);
        std::vector<char*> env_pointers = exec_pointers(env);
        int input[2] = {-1, -1};
        EXPECT_EQ(pipe(input), 0);
        const std::string said = said_.string();
        child_ = fork();
        if (child_ == 0) {
            const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || chdir(dir.c_str()) != 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0) {
                _exit(127);
            }
            close(input[1]);
            execvpe(argv_pointers[0], argv_pointers.data(), env_pointers.data());
            _exit(127);
        }
        close(input[0]);
        input_ = input[1];
    }
    ~file_holder() {
        close(input_);
        waitpid(child_, nullptr, 0);
    }
    file_holder(const file_holder&) = delete;
    file_holder& operator=(const file_holder&) = delete;

    // "held" or "refused" once it has tried.
    std::string outcome() const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::vector<std::string> lines = lines_of(unix_line_ends(read_whole_file(said_)));
            if (!lines.empty()) {
                return lines.front();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "no answer";
    }

private:
    std::filesystem::path said_;
    pid_t child_ = -1;
    int input_ = -1;
};

// A viewer that reads the log and keeps it open, or a spreadsheet that would keep others from
// writing it, does not keep the station from recording. On Windows a viewer grants reading and
// writing but not always deleting; one that grants only reading cannot open the log while the
// station holds it for writing.
TEST_F(RecordLog, AnotherProgramHoldingTheLogOpenDoesNotStopTheStation) {
    const std::string image = make_image(5002);
    std::ofstream(log_, std::ios::binary) << R"({"serial": "VK000000", "note": "written before"})"
                                          << "\n";
    const file_holder viewer(dir_, "production.jsonl", "read-write");
    ASSERT_EQ(viewer.outcome(), "held");
    // The second board keeps the station running until the spreadsheet has tried the log.
    const std::filesystem::path plug = dir_ / "plug_VK000002";
    const std::string scenario = boards({{"VK000001", ""}, {"VK000002", plugged_by(plug)}});
    live_run run(dir_, {image, "--watch", "--count", "2", "--log", "production.jsonl"}, scenario,
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("VK000001] programmed"));
    {
        const file_holder spreadsheet(dir_, "production.jsonl", "read");
        EXPECT_EQ(spreadsheet.outcome(), testing_windows() ? "refused" : "held");
        std::ofstream(plug) << "";
        const run_result r = run.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    const std::vector<record> records = this->records();
    ASSERT_EQ(records.size(), 3u) << read_whole_file(log_);
    EXPECT_EQ(field(records[1], "serial"), "VK000001");
    EXPECT_EQ(field(records[2], "serial"), "VK000002");
}

// Another writer of the log that never gives its lock back: a record waits for it 10 s, and is
// then a record that cannot be written. A stop request ends the wait at once.
TEST_F(RecordLog, ALockThatAnotherProgramKeepsFailsTheRecordAfterTenSeconds) {
    const std::string image = make_image(5002);
    std::ofstream(log_, std::ios::binary) << "";
    const file_holder writer(dir_, "production.jsonl", "locked");
    ASSERT_EQ(writer.outcome(), "held");
    const std::string head = "ERROR: Cannot write the log production.jsonl: ";
    const std::string station = "; the station takes no more boards";
    {
        // Three boards end at once: each record waits 10 s from its board's end, not one after
        // the other.
        live_run run(dir_, {image, "--watch", "--count", "3", "--log", "production.jsonl"},
                     boards({{"VK000001", ""}, {"VK000002", ""}, {"VK000003", ""}}),
                     output_setup::files);
        ASSERT_TRUE(run.wait_for_output("Rebooting into working image"));
        const auto ended = std::chrono::steady_clock::now();
        const run_result r = run.finish();
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
        EXPECT_EQ(r.status, os_status(-1));
        EXPECT_THAT(lines_of(r.err),
                    ElementsAreArray({::testing::EndsWith(
                        head + "Another program held its lock for 10 s" + station)}));
        EXPECT_THAT(r.out, EndsWith("3 programmed, 0 failed\n")) << "the results stand";
        EXPECT_GE(waited, 9.0) << "gave up before its 10 s";
        EXPECT_LT(waited, 20.0) << "the records waited one after the other";
    }
    {
        live_run run(dir_, {image, "--watch", "--count", "1", "--log", "production.jsonl"},
                     boards({{"VK000001", ""}}), output_setup::files);
        ASSERT_TRUE(run.wait_for_output("Rebooting into working image"));
        run.send(SIGINT);
        ASSERT_TRUE(run.wait_for_error("press Ctrl-C again"));
        std::chrono::steady_clock::duration took{};
        const run_result r = run.stop_with(SIGINT, took);
        EXPECT_LT(took, std::chrono::seconds(5)) << "waited for the lock after the stop";
        EXPECT_THAT(r.err,
                    HasSubstr(head + "Stopped while another program held its lock" + station));
    }
    EXPECT_EQ(read_whole_file(log_), "");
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
    const std::string failing = boards({{"VK000001", ""}, {"VK000002", SILENT_BOOTLOADER}});
    const std::string message = "ERROR: Cannot write the log /dev/full: No space left on device";
    const std::string station = "; the station takes no more boards";
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string scenario;
        std::string last_line;
        std::string said;
        int status;
    } const cases[] = {
        {"one board", {}, scenario, "Rebooting into working image", message, -1},
        {"several boards", {"--all"}, scenario, "2 of 2 boards programmed", message, -1},
        {"several boards, one failed",
         {"--all"},
         failing,
         "1 of 2 boards programmed",
         message,
         -101},
        // Both boards were taken before the first record failed; each of their records is tried.
        {"the station",
         {"--watch", "--count", "2"},
         scenario,
         "2 programmed, 0 failed",
         message + station,
         -1},
        {"the station, a board failed",
         {"--watch", "--count", "2"},
         failing,
         "1 programmed, 1 failed",
         message + station,
         -101},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {image, "--log", "/dev/full"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(args, c.scenario);
        EXPECT_EQ(r.status, os_status(c.status)) << c.what << ": " << r.err;
        std::vector<std::string> errors = lines_of(r.err);
        std::erase_if(errors, [](const std::string& line) {
            return line.ends_with(std::string("VK000002] ") + INVALID_BOOTLOADER);
        });
        ASSERT_EQ(errors.size(), 1u) << c.what << ": " << r.err;
        EXPECT_THAT(errors.front(), EndsWith(c.said)) << c.what;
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

// The board with this serial number finishes `seconds` after the first, which is plugged in then.
std::string finishing_late(double seconds) {
    return R"(, "board": {"finishing_time_us": )" +
           std::to_string(static_cast<long>(seconds * 1e6)) + "}";
}

// A log rotated while the station runs, by renaming it away, deleting it or moving another file
// onto its path: each record goes to the file that the path names when the board ends.
TEST_F(RecordStation, EachRecordGoesToTheLogThatThePathNamesThen) {
    const std::string image = make_image(5002);
    // Each board after the first is plugged in once the test has changed the log, so that it
    // ends after that change whatever the timing.
    const std::string scenario = boards({{"VK000001", ""},
                                         {"VK000002", plugged_by(dir_ / "plug_VK000002")},
                                         {"VK000003", plugged_by(dir_ / "plug_VK000003")},
                                         {"VK000004", plugged_by(dir_ / "plug_VK000004")}});
    live_run run(dir_, {image, "--watch", "--count", "4", "--log", "production.jsonl"}, scenario,
                 output_setup::files);
    const std::filesystem::path renamed = dir_ / "production.jsonl.1";
    const std::filesystem::path rotated = dir_ / "production.jsonl.2";
    const std::filesystem::path other = dir_ / "other.jsonl";
    const struct {
        const char* board;
        std::function<void()> change;
        const char* next;
    } changes[] = {
        {"VK000001", [&] { std::filesystem::rename(log_, renamed); }, "VK000002"},
        {"VK000002", [&] { std::filesystem::remove(log_); }, "VK000003"},
        {"VK000003",
         [&] {
             std::filesystem::rename(log_, rotated);
             std::ofstream(other, std::ios::binary) << "{\"note\": \"another file\"}\n";
             std::filesystem::rename(other, log_);
         },
         "VK000004"},
    };
    for (const auto& c : changes) {
        ASSERT_TRUE(run.wait_for_output(std::string(c.board) + "] programmed")) << c.board;
        c.change();
        std::ofstream(dir_ / (std::string("plug_") + c.next)) << "";
    }
    const run_result r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, EndsWith("4 programmed, 0 failed\n"));

    const auto serials = [](const std::vector<record>& records) {
        std::vector<std::string> found;
        for (const record& rec : records) {
            found.push_back(rec.value("serial", rec.value("note", "")));
        }
        return found;
    };
    EXPECT_THAT(serials(records_in(renamed)), ElementsAreArray({"VK000001"}));
    EXPECT_THAT(serials(records_in(rotated)), ElementsAreArray({"VK000003"}));
    EXPECT_THAT(serials(records()), ElementsAreArray({"another file", "VK000004"}));
}

// A record cut short by the file system for real: the program's file size limit, lowered while
// it runs, takes part of the first record and fails the rest, as a full disk does; raised again,
// it leaves room for the next. The station says so once, takes no more boards, lets the one in
// progress finish and records it on a line of its own.
TEST_F(RecordStation, AStationThatCannotRecordTakesNoMoreBoards) {
    const std::string image = make_image(5002);
    // Larger than anything else that the program or the simulation writes, so that only the log
    // meets the limit.
    const std::string earlier = R"({"serial": "VK000000", "note": "written before"})"
                                "\n";
    std::string before;
    while (before.size() < (size_t{8} << 20)) {
        before += earlier;
    }
    std::ofstream(log_, std::ios::binary) << before;
    constexpr rlim_t fitting = 40;
    // The third board comes once the station has said that it takes no more, while the second
    // is still running.
    const std::filesystem::path plug = dir_ / "plug_VK000003";
    const std::string scenario = boards(
        {{"VK000001", ""}, {"VK000002", finishing_late(12)}, {"VK000003", plugged_by(plug)}});
    // Windows knows no such signal and fails the write, as the Linux build has it do; wine
    // leaves the signal as it finds it.
    const auto previous = std::signal(SIGXFSZ, testing_windows() ? SIG_IGN : SIG_DFL);
    live_run run(dir_, {image, "--watch", "--count", "3", "--log", "production.jsonl"}, scenario,
                 output_setup::files);
    std::signal(SIGXFSZ, previous);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    rlimit small = limit;
    small.rlim_cur = before.size() + fitting;
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    const std::string said = "; the station takes no more boards";
    ASSERT_TRUE(run.wait_for_error(said)) << read_whole_file(dir_ / "stderr.txt");
    ASSERT_EQ(prlimit(run.pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    std::ofstream(plug) << "";
    const run_result r = run.finish();

    EXPECT_EQ(r.status, os_status(-1)) << r.err;
    const std::vector<std::string> errors = lines_of(r.err);
    ASSERT_EQ(errors.size(), 1u) << r.err;
    EXPECT_THAT(errors.front(),
                HasSubstr("VK000001] ERROR: Cannot write the log production.jsonl: "));
    EXPECT_THAT(errors.front(), EndsWith(said));
    EXPECT_THAT(r.out, EndsWith("2 programmed, 0 failed\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("VK000003")));
    EXPECT_EQ(working_image_restarts(r.trace, "VK000003"), 0u);

    const std::string text = read_whole_file(log_);
    ASSERT_THAT(text, StartsWith(before));
    const std::vector<std::string> lines = lines_of(text.substr(before.size()));
    ASSERT_EQ(lines.size(), 2u) << text.substr(before.size());
    EXPECT_EQ(lines[0].size(), fitting) << "the part of the first record that fitted";
    EXPECT_THAT(lines[0], StartsWith(R"({"time": ")"));
    const record second = record::parse(lines[1], nullptr, false);
    EXPECT_EQ(second.value("serial", ""), "VK000002") << lines[1];
    EXPECT_EQ(second.value("status", 1), 0) << lines[1];
    EXPECT_THAT(text, EndsWith("}\n"));
}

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
