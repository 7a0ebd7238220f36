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
constexpr int QUIET_MS = 6000;     // between the first arrivals and the others: no board runs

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

// How long each kind stays in its socket. A good board's run takes some 3.7 s, mostly the
// restarts' waits; one pulled out leaves while its bootloader starts; a wrong bootloader is
// restarted once more before it fails; the stalling board outlasts its 10 s time limit. A board
// is started only once the run before it in its socket has ended, and that only once its record
// is on the disk: a loaded machine may start a board late enough for its window to cut it off.
int window_ms(kind k) {
    switch (k) {
        case kind::good:
            return 5500;
        case kind::pulled_out:
            return 1500;
        case kind::wrong_bootloader:
            return 7000;
        case kind::stalls:
            break;
    }
    return 20000;
}

struct arrival {
    int number = 0;
    std::string serial;
    int socket = 0;
    kind k = kind::good;
    int from_ms = 0;
};

std::string serial_of(int number) {
    std::string digits = std::to_string(number);
    return "SK" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

// Gives arrivals first..last to the sockets, each to the socket free soonest from `start_ms` on;
// returns when the last of them has left.
int schedule(int first, int last, int start_ms, std::vector<arrival>& arrivals) {
    std::vector<int> free_at;
    for (int s = 0; s < SOCKETS; ++s) {
        free_at.push_back(start_ms + s * 60);
    }
    int end = start_ms;
    for (int n = first; n <= last; ++n) {
        const auto soonest = std::min_element(free_at.begin(), free_at.end());
        const int socket = static_cast<int>(soonest - free_at.begin());
        arrival a{n, serial_of(n), socket + 1, kind_of(n), *soonest};
        const int to = a.from_ms + window_ms(a.k);
        // A board pulled out fails only once its bootloader's start is over, some 2.3 s after it
        // was opened; the next one in its socket must not come and go before that.
        *soonest = to + (a.k == kind::pulled_out ? 2500 : 300);
        end = std::max(end, to);
        arrivals.push_back(a);
    }
    return end;
}

std::string scenario_of(const std::vector<arrival>& arrivals) {
    std::string devices;
    for (const arrival& a : arrivals) {
        std::string board;
        if (a.k == kind::wrong_bootloader) {
            board = R"(, "board": {"boots": [{"id": "0x12345678"}]})";
        } else if (a.k == kind::stalls) {
            board = R"(, "board": {"programming_time_us": 4000000000})";
        }
        devices += (devices.empty() ? "" : ",\n") +
                   device(BOARD, a.serial,
                          ", \"location\": " + std::to_string(a.socket) + ", \"present\": [[" +
                              std::to_string(a.from_ms) + ", " +
                              std::to_string(a.from_ms + window_ms(a.k)) + "]]" + board);
    }
    // Readings that fail, alone and three in a row.
    return R"({"board": {"programming_time_us": 1000},
  "faults": [{"call": "FT_CreateDeviceInfoList", "nth": 40, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 300, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 301, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 302, "status": 32},
             {"call": "FT_CreateDeviceInfoList", "nth": 700, "status": 4}],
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

// Waits, looking every 100 ms, until the station has told `arrivals` arrivals and as many ends,
// then takes the program's state; empty when that did not come, or a board arrived meanwhile.
std::optional<process_state> state_when_idle(live_run& run, size_t arrivals,
                                             std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const told before = told_in(run.output());
        if (before.arrived == arrivals && before.ended == arrivals) {
            const process_state state = state_of(run.pid());
            const told after = told_in(run.output());
            if (after.arrived != arrivals) {
                return std::nullopt;
            }
            return state;
        }
        if (before.arrived > arrivals || std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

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
    const int first_end = schedule(1, FIRST_ARRIVALS, 500, arrivals);
    const int last_end = schedule(FIRST_ARRIVALS + 1, ARRIVALS, first_end + QUIET_MS, arrivals);
    std::map<std::string, kind> kinds;
    for (const arrival& a : arrivals) {
        kinds[a.serial] = a.k;
    }
    const std::string image = make_image(8192);
    const std::filesystem::path log = dir_ / "production.jsonl";
    const std::filesystem::path renamed = dir_ / "production.jsonl.1";
    const auto started = std::chrono::steady_clock::now();
    live_run run(dir_, {image, "--watch", "--time-limit", "10", "--log", log.string()},
                 scenario_of(arrivals), output_setup::files);

    const std::optional<process_state> at_first =
        state_when_idle(run, FIRST_ARRIVALS, std::chrono::seconds(first_end / 1000 + 60));
    ASSERT_TRUE(at_first) << "no quiet moment after the first arrivals\n" << run.output();
    // The log is rotated once while the station runs.
    const auto rename_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (told_in(run.output()).arrived < RENAME_AFTER &&
           std::chrono::steady_clock::now() < rename_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::filesystem::rename(log, renamed);
    const std::optional<process_state> at_last =
        state_when_idle(run, ARRIVALS, std::chrono::seconds((last_end - first_end) / 1000 + 60));
    ASSERT_TRUE(at_last) << "no quiet moment after the last arrival";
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
    std::map<std::string, size_t> opens;
    for (const trace_line& line : parse_trace(r.trace)) {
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
        // Any board may fail for its window's end, but none for anything else.
        const bool expected =
            k == kind::good               ? status == 0 || unplugged(record)
            : k == kind::wrong_bootloader ? status == -101 || unplugged(record)
            : k == kind::stalls
                ? status == -200 &&
                      record["message"] == "ERROR: The board did not finish within 10 s"
                : status != 0;
        EXPECT_TRUE(expected) << serial << ": " << record.dump();
        ended_as_expected[k] += expected && (k != kind::good || status == 0) ? 1 : 0;
        good += k == kind::good ? 1u : 0u;
    }
    EXPECT_EQ(ended_as_expected[kind::stalls], 1u);
    EXPECT_GT(ended_as_expected[kind::good], good / 2) << "most good boards programmed";
    // The readings that failed, alone or three in a row, are said once each time, and their end.
    EXPECT_EQ(
        occurrences(r.err, "ERROR: Could not read the device list; the station goes on trying\n"),
        3u);
    EXPECT_EQ(occurrences(r.err, "\nThe device list can be read again\n"), 3u);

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
              << at_last->rss_kb << " kB\n";
}

}  // namespace
