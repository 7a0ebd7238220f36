// A shift compressed into a test: a station of many sockets fed a thousand arrivals, among them
// boards pulled out during their runs, boards with a wrong bootloader, list readings that fail,
// a board that stalls until its time limit, and a log renamed while the station writes it. Every
// board run that ended has one record, none is programmed twice, and the program's threads and
// memory do not grow with the boards it has seen.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"
#include "live_run.h"

namespace {

constexpr int SOCKETS = 64;
constexpr int FIRST_ARRIVALS = 100;
constexpr int ARRIVALS = 1000;
constexpr int STALLING = 500;      // the arrival that never gets ready for its second chunk
constexpr int RENAME_AFTER = 600;  // the arrivals seen when the log is renamed
constexpr int PAUSE_MS = 300;      // from a board's departure to the next one in its socket
constexpr int STAGGER_MS = 60;     // between the sockets' first boards of a part

enum class kind { good, pulled_out, wrong_bootloader, stalls };

kind kind_of(int arrival) {
    if (arrival == STALLING) {
        return kind::stalls;
    }
    switch (arrival % 10) {
        case 3:
            return kind::pulled_out;
        case 7:
            return kind::wrong_bootloader;
        default:
            return kind::good;
    }
}

// A board stays in its socket until the station closes it, or, pulled out, until its second
// chunk is written; the next board there comes PAUSE_MS later. So a loaded machine makes the
// shift take longer, never ends a run otherwise than its kind does, and no board comes between
// the two parts of the shift.
struct arrival {
    int number = 0;
    std::string serial;
    int socket = 0;
    kind k = kind::good;
    std::string follows;  // the board before it in its socket; none for the first of a part
};

std::string serial_of(int number) {
    std::string digits = std::to_string(number);
    return "SK" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

// Gives arrivals first..last to the sockets in turn.
void share_out(int first, int last, std::vector<arrival>& arrivals) {
    std::vector<std::string> last_in(SOCKETS);
    for (int n = first; n <= last; ++n) {
        const auto socket = static_cast<size_t>((n - first) % SOCKETS);
        arrivals.push_back(
            {n, serial_of(n), static_cast<int>(socket) + 1, kind_of(n), last_in[socket]});
        last_in[socket] = serial_of(n);
    }
}

// The first part's boards come from the first listing on, the second part's once the test makes
// the file `second_part`.
std::string scenario_of(const std::vector<arrival>& arrivals,
                        const std::filesystem::path& second_part) {
    std::string devices;
    std::string faults;
    for (const arrival& a : arrivals) {
        std::string when;
        if (!a.follows.empty()) {
            when = R"(, "after": ")" + a.follows + R"(", "present": [[)" +
                   std::to_string(PAUSE_MS) + R"(, "closed"]])";
        } else {
            const int from =
                (a.number <= FIRST_ARRIVALS ? 500 : PAUSE_MS) + (a.socket - 1) * STAGGER_MS;
            when = R"(, "present": [[)" + std::to_string(from) + R"(, "closed"]])";
            if (a.number > FIRST_ARRIVALS) {
                when += R"(, "after_file": ")" + second_part.string() + "\"";
            }
        }
        std::string board;
        if (a.k == kind::wrong_bootloader) {
            board = R"(, "board": {"boots": [{"id": "0x12345678"}]})";
        } else if (a.k == kind::stalls) {
            board = R"(, "board": {"programming_time_us": 4000000000})";
        } else if (a.k == kind::pulled_out) {
            faults += R"(,
             {"call": "FT_WritePipe", "serial": ")" +
                      a.serial + R"(", "pipe": 2, "nth": 2, "leave": true})";
        }
        devices +=
            (devices.empty() ? "" : ",\n") +
            device(BOARD, a.serial, ", \"location\": " + std::to_string(a.socket) + when + board);
    }
    // Readings that fail, alone and three in a row.
    return R"({"board": {"programming_time_us": 1000},
  "faults": [{"call": "FT_CreateDeviceInfoList", "nth": 40, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 300, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 301, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 302, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 700, "status": 4})" +
           faults + R"(],
  "devices": [)" +
           devices + "]}";
}

// What the station's output has told so far.
struct told {
    size_t arrived = 0;
    size_t ended = 0;
};

told told_in(const std::string& out) {
    told t;
    for (const std::string& line : lines_of(unix_line_ends(out))) {
        if (line.ends_with("] arrived")) {
            ++t.arrived;
        } else if (line.ends_with("] programmed") ||
                   line.find("] failed (status ") != std::string::npos) {
            ++t.ended;
        }
    }
    return t;
}

struct process_state {
    long threads = -1;
    long rss_kb = -1;
};

process_state state_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    process_state state;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string name;
        long value = 0;
        fields >> name >> value;
        if (name == "Threads:") {
            state.threads = value;
        } else if (name == "VmRSS:") {
            state.rss_kb = value;
        }
    }
    return state;
}

// The longest the station may tell nothing new while boards are due: a failing board takes
// seconds, the stalling one 10 s. Longer is a station that hangs, however busy the machine.
constexpr auto SILENCE = std::chrono::seconds(60);

// Waits, looking every 100 ms, until what the station has told satisfies `done`; false once it
// has told nothing new for SILENCE.
bool wait_until(live_run& run, const std::function<bool(const told&)>& done) {
    told seen = told_in(run.output());
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        const told now = told_in(run.output());
        if (done(now)) {
            return true;
        }
        if (now.arrived != seen.arrived || now.ended != seen.ended) {
            seen = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > SILENCE) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Waits until the station has told `arrivals` arrivals and as many ends, then takes the
// program's state; empty when that did not come, or a board arrived meanwhile.
std::optional<process_state> state_when_idle(live_run& run, size_t arrivals) {
    const bool idle = wait_until(run, [arrivals](const told& t) {
        return t.arrived > arrivals || (t.arrived == arrivals && t.ended == arrivals);
    });
    if (!idle || told_in(run.output()).arrived != arrivals) {
        return std::nullopt;
    }
    const process_state state = state_of(run.pid());
    if (told_in(run.output()).arrived != arrivals) {
        return std::nullopt;
    }
    return state;
}

const char READ_AGAIN[] = "\nThe device list can be read again\n";

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<nlohmann::json> records_in(const std::filesystem::path& path) {
    std::vector<nlohmann::json> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

using Soak = ProgrammerRun;

TEST_F(Soak, AStationRunsAThousandBoardsWithoutLosingARecordOrGrowing) {
    if (testing_timeout_flavour()) {
        GTEST_SKIP() << "the soak runs once against each build";
    }
    std::vector<arrival> arrivals;
    share_out(1, FIRST_ARRIVALS, arrivals);
    share_out(FIRST_ARRIVALS + 1, ARRIVALS, arrivals);
    std::map<std::string, kind> kinds;
    for (const arrival& a : arrivals) {
        kinds[a.serial] = a.k;
    }
    const std::string image = make_image(8192);
    const std::filesystem::path log = dir_ / "production.jsonl";
    const std::filesystem::path renamed = dir_ / "production.jsonl.1";
    const std::filesystem::path second_part = dir_ / "second_part";
    const auto started = std::chrono::steady_clock::now();
    live_run run(dir_, {image, "--watch", "--time-limit", "10", "--log", log.string()},
                 scenario_of(arrivals, second_part), output_setup::files);

    const std::optional<process_state> at_first = state_when_idle(run, FIRST_ARRIVALS);
    ASSERT_TRUE(at_first) << "no quiet moment after the first arrivals\n" << run.output();
    std::ofstream(second_part) << "";
    // The log is rotated once while the station runs.
    ASSERT_TRUE(wait_until(run, [](const told& t) { return t.arrived >= RENAME_AFTER; }))
        << "the station stopped taking boards\n"
        << run.output();
    std::filesystem::rename(log, renamed);
    const std::optional<process_state> at_last = state_when_idle(run, ARRIVALS);
    ASSERT_TRUE(at_last) << "no quiet moment after the last arrival\n" << run.output();
    // The last failing reading is the 700th, which a shift that went quickly may not have made:
    // the station, idle, reads the list on until then.
    const auto read_again = [this] {
        return occurrences(unix_line_ends(read_whole_file(dir_ / "stderr.txt")), READ_AGAIN);
    };
    const auto given_up = std::chrono::steady_clock::now() + SILENCE;
    while (read_again() < 3 && std::chrono::steady_clock::now() < given_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.send(SIGINT);
    const run_result r = run.finish();
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The counts line, last, matches the results told and the records kept.
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    std::smatch counts;
    ASSERT_TRUE(
        std::regex_match(lines.back(), counts, std::regex("([0-9]+) programmed, ([0-9]+) failed")))
        << lines.back();
    const size_t programmed = std::stoul(counts[1]);
    const size_t failed = std::stoul(counts[2]);
    EXPECT_EQ(programmed + failed, static_cast<size_t>(ARRIVALS));

    // The records before the rename in the renamed file, the later ones at the log's path.
    std::vector<nlohmann::json> records = records_in(renamed);
    const std::vector<nlohmann::json> at_path = records_in(log);
    EXPECT_GE(records.size(), static_cast<size_t>(FIRST_ARRIVALS));
    EXPECT_FALSE(at_path.empty()) << "the records after the rename went into the renamed file";
    records.insert(records.end(), at_path.begin(), at_path.end());
    EXPECT_EQ(records.size(), static_cast<size_t>(ARRIVALS));
    std::map<std::string, nlohmann::json> by_serial;
    size_t succeeded = 0;
    for (const nlohmann::json& record : records) {
        const std::string serial = record["serial"];
        EXPECT_TRUE(by_serial.emplace(serial, record).second) << "two records of " << serial;
        succeeded += record["status"] == 0 ? 1u : 0u;
    }
    EXPECT_EQ(succeeded, programmed);

    // Each board arrived once, was opened once and ended as its kind does.
    const std::vector<trace_line> trace = parse_trace(r.trace);
    std::map<std::string, size_t> opens;
    for (const trace_line& line : trace) {
        if (line.name == "FT_Create" && line.status == 0) {
            ++opens[line.fields.at("serial")];
        }
    }
    const auto unplugged = [](const nlohmann::json& record) {
        return std::string(record["message"])
            .ends_with("ERROR: The board was disconnected during programming.");
    };
    std::map<kind, size_t> ended_as_expected;
    size_t good = 0;
    for (const auto& [serial, k] : kinds) {
        EXPECT_EQ(opens[serial], 1u) << serial;
        const auto found = by_serial.find(serial);
        if (found == by_serial.end()) {
            ADD_FAILURE() << "no record of " << serial;
            continue;
        }
        const nlohmann::json& record = found->second;
        const int status = record["status"];
        // No board leaves before the station is done with it unless it is one pulled out.
        const bool expected =
            k == kind::good               ? status == 0
            : k == kind::wrong_bootloader ? status == -101
            : k == kind::stalls
                ? status == -200 &&
                      record["message"] == "ERROR: The board did not finish within 10 s"
                : status != 0 && unplugged(record);
        EXPECT_TRUE(expected) << serial << ": " << record.dump();
        ended_as_expected[k] += expected ? 1 : 0;
        good += k == kind::good ? 1u : 0u;
    }
    EXPECT_EQ(ended_as_expected[kind::stalls], 1u);
    EXPECT_EQ(ended_as_expected[kind::good], good) << "every good board programmed";

    // The stalling board, once it had not been ready for a second, was read at most once every
    // 5 ms while the others ran.
    const std::string stalling = serial_of(STALLING);
    const auto on_stalling = [&stalling](const trace_line& line) {
        const auto dev = line.fields.find("dev");
        return dev != line.fields.end() && dev->second == stalling;
    };
    const auto chunk = std::find_if(trace.begin(), trace.end(), [&](const trace_line& line) {
        return line.name == "board chunk" && on_stalling(line);
    });
    ASSERT_NE(chunk, trace.end()) << stalling << " took no chunk";
    const int64_t from = chunk->t_us + 1000000;
    int64_t to = from;
    size_t reads = 0;
    for (const trace_line& line : trace) {
        if (line.t_us >= from && line.name == "FT_WritePipe" && line.fields.at("pipe") == "0x03" &&
            on_stalling(line)) {
            ++reads;
            to = line.t_us;
        }
    }
    EXPECT_LE(reads, static_cast<size_t>((to - from) / 5000 + 1));
    // The readings that failed, alone or three in a row, are said once each time, and their end.
    EXPECT_EQ(
        occurrences(r.err, "ERROR: Could not read the device list; the station goes on trying\n"),
        3u);
    EXPECT_EQ(occurrences(r.err, READ_AGAIN), 3u);

    // The same threads with no board running, and no more memory than a board or two would take.
    EXPECT_EQ(at_last->threads, at_first->threads);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool keeps_freed_memory = true;
#else
    const bool keeps_freed_memory = false;
#endif
    if (!keeps_freed_memory) {
        EXPECT_LE(at_last->rss_kb - at_first->rss_kb, 2048);
    }
    std::cout << "soak: " << ARRIVALS << " arrivals over " << SOCKETS << " sockets in " << wall_s
              << " s; " << programmed << " programmed (" << ended_as_expected[kind::good] << " of "
              << good << " good boards), " << failed << " failed; threads " << at_first->threads
              << " -> " << at_last->threads << ", VmRSS " << at_first->rss_kb << " kB -> "
              << at_last->rss_kb << " kB; " << reads << " reads of the stalling board in "
              << (to - from) / 1000 << " ms\n";
}

}  // namespace
