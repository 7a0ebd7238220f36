// The shift report: the log of a station's run read back figure by figure, in JSON and as text,
// several logs and one batch of them, the logs it cannot read and the options it refuses.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "live_run.h"

namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// The message that a board with a wrong identity leaves in the log. The records made by hand use
// it too, so the failure lists of both kinds of log are checked against one text.
const char INVALID_BOOTLOADER[] = "ERROR: Invalid bootloader image. res: 1";

// Milliseconds since 1970 of a record's "2026-12-20T14:03:07.412Z".
int64_t ms_of(const json& record) {
    // Starts all zero, since sscanf sets only six of the fields and timegm reads others as well.
    std::tm fields{};
    int ms = 0;
    const std::string text = record.at("time").get<std::string>();
    // Seven conversions must succeed. The last reads "412" as 412, which is milliseconds only
    // because the log writes three digits.
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &fields.tm_year, &fields.tm_mon,
                          &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &ms),
              7)
        << text;
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // timegm takes the fields as UTC, as the Z says; mktime would shift them by the local time
    // zone. The cast comes before the multiplication so that the product is formed in 64 bits.
    return static_cast<int64_t>(timegm(&fields)) * 1000 + ms;
}

// The records of a log, the lines that are no JSON object left out.
std::vector<json> records_in(const std::string& text) {
    std::vector<json> records;
    for (const std::string& line : lines_of(text)) {
        // The last argument turns exceptions off: a line that does not parse gives a discarded
        // value, which is no object. A line that is valid JSON but only a number or a string is
        // left out by the same test.
        json parsed = json::parse(line, nullptr, false);
        if (parsed.is_object()) {
            records.push_back(std::move(parsed));
        }
    }
    return records;
}

// The records' seconds of the programmed runs, sorted.
std::vector<double> programmed_seconds(const std::vector<json>& records) {
    std::vector<double> seconds;
    for (const json& r : records) {
        // An interrupted run has the status null, which is not equal to 0, so it is left out like
        // a failed one. Every record must have the key, because operator[] on a const object does
        // not add it.
        if (r["status"] == 0) {
            seconds.push_back(r["seconds"].get<double>());
        }
    }
    // Sorted so that the tests can pick the median and the 95th percentile by index.
    std::sort(seconds.begin(), seconds.end());
    return seconds;
}

// Programmed runs per hour between the first and the last record's time.
double per_hour(const std::vector<json>& records) {
    // The limits start at opposite extremes, so the first record sets both.
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    for (const json& r : records) {
        first = std::min(first, ms_of(r));
        last = std::max(last, ms_of(r));
    }
    // Every record widens the span but only programmed runs are counted: two of them between 09:59
    // and 10:02 give 2 * 3600000 / 180000 = 40. The records need two different times, or the span
    // is zero, so the tests do not call this for a group of one record.
    return static_cast<double>(programmed_seconds(records).size()) * 3600000.0 /
           static_cast<double>(last - first);
}

// A figure of a group: a count as a number, -1 when it is no count.
int64_t count_in(const json& group, const char* key) {
    // The parser stores a whole number without a sign as unsigned. A negative number, a fraction,
    // a null or a missing key gives -1, which no test expects, so the comparison fails with a
    // clear value.
    return group.contains(key) && group[key].is_number_unsigned() ? group[key].get<int64_t>() : -1;
}

// A group's figures as the report writes them, the fractions compared to within rounding.
void expect_figures(const json& group, int64_t runs, int64_t boards, int64_t programmed,
                    int64_t failed, int64_t interrupted, std::optional<double> first_pass,
                    std::optional<double> final_yield, std::optional<double> median,
                    std::optional<double> p95, std::optional<double> hourly,
                    const std::string& what) {
    EXPECT_EQ(count_in(group, "runs"), runs) << what;
    EXPECT_EQ(count_in(group, "boards"), boards) << what;
    EXPECT_EQ(count_in(group, "programmed"), programmed) << what;
    EXPECT_EQ(count_in(group, "failed"), failed) << what;
    EXPECT_EQ(count_in(group, "interrupted"), interrupted) << what;
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"first_pass_yield", first_pass},
        {"final_yield", final_yield},
        {"median_seconds", median},
        {"p95_seconds", p95},
        {"per_hour", hourly}};
    // An expected value that is absent does not mean that the check is skipped: the key must still
    // be there and hold null.
    for (const auto& [key, expected] : numbers) {
        ASSERT_TRUE(group.contains(key)) << what << ": " << key;
        if (expected) {
            ASSERT_TRUE(group[key].is_number()) << what << ": " << key << " " << group[key];
            // Allows a difference of a few units in the last place, as the test and the report may
            // add and divide in a different order.
            EXPECT_DOUBLE_EQ(group[key].get<double>(), *expected) << what << ": " << key;
        } else {
            EXPECT_TRUE(group[key].is_null()) << what << ": " << key << " " << group[key];
        }
    }
}

// The order is part of the result: `json` is the ordered kind, which keeps the keys as they were
// written, while the plain kind would sort them.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// In the order in which the report writes them, which the comparisons with keys_of require.
const std::vector<std::string> FIGURE_KEYS = {
    "runs",        "boards",         "programmed",  "failed",  "interrupted", "first_pass_yield",
    "final_yield", "median_seconds", "p95_seconds", "per_hour"};

// The keys that identify a group come first and the figures follow. The list is taken by value
// because it is extended in place.
std::vector<std::string> group_keys(std::vector<std::string> own) {
    own.insert(own.end(), FIGURE_KEYS.begin(), FIGURE_KEYS.end());
    return own;
}

// A table row's cells: the text between runs of two spaces or more.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    // Two spaces or more part the cells, so a single space stays inside one, as in "First pass".
    // Static, so the expression is built once for all rows.
    static const std::regex gap("  +");
    // The -1 asks for the text between the matches instead of the matches themselves.
    std::sregex_token_iterator cell(row.begin(), row.end(), gap, -1);
    for (; cell != std::sregex_token_iterator(); ++cell) {
        cells.push_back(*cell);
    }
    return cells;
}

// Where each cell of a row begins.
std::vector<size_t> columns_of(const std::string& row) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < row.size(); ++i) {
        // The same rule as in cells_of. In "Median s  P95 s" the cells start at 0 and 10; the "s"
        // at 7 follows a single space and starts none. The check of `i` keeps row[i - 2] inside
        // the row.
        if (row[i] != ' ' && (i == 0 || (i >= 2 && row[i - 1] == ' ' && row[i - 2] == ' '))) {
            starts.push_back(i);
        }
    }
    return starts;
}

std::string fixed(double value, int decimals) {
    char text[64];
    // The precision comes from `decimals`: 0.5 with 3 gives "0.500". snprintf cuts a text that is
    // too long rather than write past the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The part of the text form under `heading`: its header row and its rows, up to the blank line.
std::vector<std::string> part_of(const std::string& text, const std::string& heading) {
    const std::vector<std::string> lines = lines_of(text);
    // The whole line must equal the heading, so a cell that contains the same word is not taken
    // for it.
    const auto at = std::find(lines.begin(), lines.end(), heading);
    if (at == lines.end()) {
        // ADD_FAILURE can stand in a function that returns a value; a fatal ASSERT could not.
        ADD_FAILURE() << "no part " << heading << " in\n" << text;
        return {};
    }
    // The last part may end with the text rather than with a blank line, and then `end` is
    // lines.end(). The heading is not blank itself, so `end` lies at least one past it.
    const auto end = std::find(at, lines.end(), "");
    return std::vector<std::string>(at + 1, end);
}

using ShiftReport = ProgrammerRun;

// Three sockets, two named, over one shift: a board programmed in A1, and another once it is
// replaced; a board failing in A2, then programmed when it is put back in; a board failing in the
// third socket, where it stays. The log held an earlier line of another kind and a torn record.
TEST_F(ShiftReport, ReportsTheLogOfAStationFigureByFigure) {
    flash_per_board_ = true;
    const std::string image = make_image(5002);
    // Names the sockets at locations 1 and 2 and leaves 3 without a name. The stream is a
    // temporary, so the file is written and closed by the end of the statement, before the program
    // reads it.
    std::ofstream(dir_ / "slots.txt") << "1 A1\n2 A2\n";
    // The power failed while an earlier program wrote a record: the station's first record
    // starts on a line of its own.
    std::ofstream(dir_ / "production.jsonl")
        << "# line 4, shift 7\n"
        << R"({"time": "2026-12-20T14:03:07.412Z", "serial": "VK0)";
    // Answers with an identity that is no bootloader's.
    const std::string wrong = R"(, "board": {"boots": [{"id": "0x1", "mode": 1, "version": 3}]})";
    // Builds the tail of a device's JSON: the socket it sits in and the spans, in milliseconds,
    // during which it is present.
    const auto at = [](int location, const std::string& windows) {
        return ", \"location\": " + std::to_string(location) + ", \"present\": " + windows;
    };
    // Each board in the first two sockets is taken out once the station is done with it, and
    // the next put in a second later.
    const std::string done = R"([[0, "closed"]])";
    const auto next = [&](int location, const std::string& earlier) {
        return at(location, "[[1000, null]]") + R"(, "after": ")" + earlier + "\"";
    };
    // VK000003 is listed twice in socket 2, first with the wrong identity and then as a good board
    // that follows its own removal. Five runs therefore come from four serial numbers.
    const std::string scenario = R"({"board": {"programming_time_us": 300}, "devices": [)" +
                                 device(BOARD, "VK000001", at(1, done)) + ", " +
                                 device(BOARD, "VK000002", next(1, "VK000001")) + ", " +
                                 device(BOARD, "VK000003", at(2, done) + wrong) + ", " +
                                 device(BOARD, "VK000003", next(2, "VK000003")) + ", " +
                                 device(BOARD, "VK000004", at(3, "[[0, null]]") + wrong) + "]}";
    // The count of five matches the five devices, so the watch ends by itself once each has been
    // handled. One batch name covers the whole shift.
    const run_result station = run({image, "--watch", "--count", "5", "--slots", "slots.txt",
                                    "--log", "production.jsonl", "--batch", "B-7"},
                                   scenario);
    ASSERT_EQ(lines_of(station.out).back(), "3 programmed, 2 failed") << station.err;
    const std::string log = read_whole_file(dir_ / "production.jsonl");
    const std::vector<json> records = records_in(log);
    ASSERT_EQ(records.size(), 5u) << log;
    // Two lines from before and five records. Had the first record been joined to the torn one,
    // there would be six lines and only four records.
    ASSERT_EQ(lines_of(log).size(), 7u) << log;
    // The host name depends on the machine that runs the test, so it is taken from the log.
    const std::string host = records[0]["host"];

    // Runs without a scenario, since a report needs no board.
    const run_result r = run({"--report", "production.jsonl", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: 2 lines of production.jsonl are not records\n");
    EXPECT_EQ(r.trace, "") << "the bridge library is not even loaded";
    ASSERT_EQ(lines_of(r.out).size(), 1u) << r.out;
    const json report = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << r.out;
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"overall", "batches", "hosts", "sockets",
                                                         "failures", "skipped"}));
    EXPECT_EQ(report["skipped"], 2);

    // Four boards: VK000001 and VK000002 programmed at once, VK000003 failed first and was
    // programmed later, VK000004 failed.
    const std::vector<double> seconds = programmed_seconds(records);
    // The sorted times are read by index from here on, so there must be three.
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_EQ(keys_of(report["overall"]), FIGURE_KEYS);
    // First pass is 2 of 4 boards and the final yield 3 of 4, as VK000003 made it on its second
    // run. Of three times the median is the middle one, and the 95th percentile is a measured
    // time, the longest, not a value between two.
    expect_figures(report["overall"], 5, 4, 3, 2, 0, 0.5, 0.75, seconds[1], seconds[2],
                   per_hour(records), "overall");
    // The shift has one batch and one host, so both groups hold all the records and must repeat
    // the overall figures.
    ASSERT_EQ(report["batches"].size(), 1u);
    EXPECT_EQ(keys_of(report["batches"][0]), group_keys({"batch"}));
    EXPECT_EQ(report["batches"][0]["batch"], "B-7");
    expect_figures(report["batches"][0], 5, 4, 3, 2, 0, 0.5, 0.75, seconds[1], seconds[2],
                   per_hour(records), "batch");
    ASSERT_EQ(report["hosts"].size(), 1u);
    EXPECT_EQ(keys_of(report["hosts"][0]), group_keys({"host"}));
    EXPECT_EQ(report["hosts"][0]["host"], host);
    expect_figures(report["hosts"][0], 5, 4, 3, 2, 0, 0.5, 0.75, seconds[1], seconds[2],
                   per_hour(records), "host");

    // The sockets in the order their first records stand in the log.
    std::vector<json> socket_order;
    std::vector<json> failed_at;
    // The sockets work side by side, so which one finishes first can vary. The expected order is
    // therefore worked out from the log instead of being written down.
    for (const json& rec : records) {
        // A socket without a name has no "slot" in its record but a null in the report.
        const json socket = {{"host", host},
                             {"location", rec["location"]},
                             {"slot", rec.contains("slot") ? rec["slot"] : json(nullptr)}};
        if (std::find(socket_order.begin(), socket_order.end(), socket) == socket_order.end()) {
            socket_order.push_back(socket);
        }
        // One entry per failed run. The two failures happened in different sockets, so no socket
        // is listed twice.
        if (rec["status"] != 0) {
            failed_at.push_back(socket);
        }
    }
    ASSERT_EQ(socket_order.size(), 3u);
    ASSERT_EQ(report["sockets"].size(), 3u) << report["sockets"];
    for (size_t i = 0; i < 3; ++i) {
        const json& group = report["sockets"][i];
        EXPECT_EQ(keys_of(group), group_keys({"host", "location", "slot"}));
        EXPECT_EQ(group["host"], socket_order[i]["host"]) << i;
        EXPECT_EQ(group["location"], socket_order[i]["location"]) << i;
        EXPECT_EQ(group["slot"], socket_order[i]["slot"]) << i;
        std::vector<json> own;
        // The location alone selects the records of a socket here because they all come from one
        // host.
        std::copy_if(records.begin(), records.end(), std::back_inserter(own),
                     [&](const json& rec) { return rec["location"] == group["location"]; });
        const std::vector<double> own_seconds = programmed_seconds(own);
        // A missing location gives 0, which leads to the last branch and fails there against 3.
        const int location = group.value("location", 0);
        const std::string what = "socket " + std::to_string(location);
        if (location == 1) {
            EXPECT_EQ(group["slot"], "A1");
            // Two boards, both programmed at once. With an even number of times the median is the
            // mean of the middle two, and the 95th percentile is the longer one.
            expect_figures(group, 2, 2, 2, 0, 0, 1, 1, (own_seconds[0] + own_seconds[1]) / 2,
                           own_seconds[1], per_hour(own), what);
        } else if (location == 2) {
            EXPECT_EQ(group["slot"], "A2");
            // One board in two runs: it failed first, so the first pass is 0, and it was
            // programmed last, so the final yield is 1. Its only programmed time is median and
            // 95th percentile alike.
            expect_figures(group, 2, 1, 1, 1, 0, 0, 1, own_seconds[0], own_seconds[0],
                           per_hour(own), what);
        } else {
            EXPECT_EQ(location, 3);
            EXPECT_EQ(group["slot"], nullptr);
            // The yields are 0 because there was a board, but there is no programmed time to take
            // a median of and no span between two records, so the other three are null.
            expect_figures(group, 1, 1, 0, 1, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt,
                           what);
        }
    }

    ASSERT_EQ(report["failures"].size(), 1u) << report["failures"];
    const json& failure = report["failures"][0];
    EXPECT_EQ(keys_of(failure), (std::vector<std::string>{"message", "count", "sockets"}));
    EXPECT_EQ(failure["message"], INVALID_BOOTLOADER);
    EXPECT_EQ(failure["count"], 2);
    ASSERT_EQ(failed_at.size(), 2u);
    // Added last, because the ordered objects are compared with their keys in order and the report
    // writes the count at the end.
    for (json& socket : failed_at) {
        socket["count"] = 1;
    }
    EXPECT_EQ(failure["sockets"], json(failed_at));

    // The text form: the same figures in aligned tables under their headings.
    const run_result text = run({"--report", "production.jsonl"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "WARNING: 2 lines of production.jsonl are not records\n");
    EXPECT_THAT(lines_of(text.out),
                ::testing::IsSupersetOf(
                    {"Overall", "By batch", "By host", "By socket", "Most frequent failures"}));
    const std::vector<std::string> figure_headers = {
        "Runs",       "Boards", "Programmed", "Failed", "Interrupted",
        "First pass", "Final",  "Median s",   "P95 s",  "Per hour"};
    const std::vector<std::string> overall = part_of(text.out, "Overall");
    ASSERT_EQ(overall.size(), 2u) << text.out;
    EXPECT_THAT(cells_of(overall[0]), ElementsAreArray(figure_headers));
    // The yields turn into percentages with one decimal, seconds have two decimals and the hourly
    // rate has one.
    EXPECT_THAT(cells_of(overall[1]),
                ElementsAreArray(std::vector<std::string>{
                    "5", "4", "3", "2", "0", "50.0%", "75.0%", fixed(seconds[1], 2),
                    fixed(seconds[2], 2), fixed(per_hour(records), 1)}));
    const std::vector<std::string> sockets = part_of(text.out, "By socket");
    // The header row and one row for each of the three sockets.
    ASSERT_EQ(sockets.size(), 4u) << text.out;
    std::vector<std::string> socket_headers = {"Host", "Location", "Slot"};
    socket_headers.insert(socket_headers.end(), figure_headers.begin(), figure_headers.end());
    EXPECT_THAT(cells_of(sockets[0]), ElementsAreArray(socket_headers));
    for (size_t i = 1; i < sockets.size(); ++i) {
        const std::vector<std::string> cells = cells_of(sockets[i]);
        ASSERT_EQ(cells.size(), socket_headers.size()) << sockets[i];
        EXPECT_EQ(cells[0], host);
        // Row 0 is the header, so row `i` belongs to socket `i - 1`. A missing name shows as a
        // dash, which keeps the cell from vanishing between two gaps.
        EXPECT_EQ(cells[1], socket_order[i - 1]["location"].dump());
        EXPECT_EQ(cells[2], socket_order[i - 1]["slot"].is_null()
                                ? "-"
                                : socket_order[i - 1]["slot"].get<std::string>());
        if (cells[1] == "3") {
            EXPECT_THAT(std::vector<std::string>(cells.begin() + 3, cells.end()),
                        ElementsAreArray({"1", "1", "0", "1", "0", "0.0%", "0.0%", "-", "-", "-"}));
        }
    }
    for (const char* heading :
         {"Overall", "By batch", "By host", "By socket", "Most frequent failures"}) {
        const std::vector<std::string> rows = part_of(text.out, heading);
        ASSERT_FALSE(rows.empty()) << heading;
        for (const std::string& row : rows) {
            // Every cell must begin exactly where the header's cell begins, so the columns are
            // aligned on the left, numbers included.
            EXPECT_EQ(columns_of(row), columns_of(rows[0])) << heading << ": " << row;
        }
    }
    const std::vector<std::string> failures = part_of(text.out, "Most frequent failures");
    ASSERT_EQ(failures.size(), 2u) << text.out;
    EXPECT_THAT(cells_of(failures[0]), ElementsAreArray({"Count", "Message", "Sockets"}));
    // Each socket reads as host, location, name if it has one, and its count, such as "2 A2 (1)"
    // after the host. The comma and a single space between sockets keep the list in one cell.
    std::string failed_sockets;
    for (const json& socket : failed_at) {
        failed_sockets +=
            std::string(failed_sockets.empty() ? "" : ", ") + host + " " +
            socket["location"].dump() +
            (socket["slot"].is_null() ? "" : " " + socket["slot"].get<std::string>()) + " (1)";
    }
    EXPECT_THAT(cells_of(failures[1]), ElementsAreArray(std::vector<std::string>{
                                           "2", INVALID_BOOTLOADER, failed_sockets}));
}

// A record as the log writes it, for logs made by hand.
std::string record(const std::string& time, const std::string& serial, int location,
                   const std::string& slot, const std::string& status, int attempts, double seconds,
                   const std::string& batch, const std::string& host) {
    // `status` is JSON text: "0" for a programmed run, "null" for an interrupted one and any other
    // number for a failure. The message follows from it, so the two cannot disagree.
    const std::string message = status == "0"      ? ""
                                : status == "null" ? "ERROR: Interrupted."
                                                   : INVALID_BOOTLOADER;
    // Only the time of day is passed and the date is fixed, so records made this way compare by
    // their times alone. An empty slot or batch leaves out its key, as opposed to writing an empty
    // name.
    return R"({"time": "2026-12-20T)" + time + R"(Z", "serial": ")" + serial +
           R"(", "location": )" + std::to_string(location) +
           (slot.empty() ? "" : R"(, "slot": ")" + slot + "\"") +
           R"(, "image": "fw.bin", "bytes": 5002, "sha256": "9f86", "status": )" + status +
           (status == "null" ? R"(, "interrupted": true)" : "") + R"(, "message": ")" + message +
           R"(", "seconds": )" + fixed(seconds, 3) + R"(, "attempts": )" +
           std::to_string(attempts) + R"(, "bootloader_version": 3, "counter": 1)" +
           (batch.empty() ? "" : R"(, "batch": ")" + batch + "\"") +
           R"(, "version": "programmer 1.1.0", "host": ")" + host + "\"}\n";
}

// Two stations' logs. VK1's run on line5 comes first in time though its log is read second;
// VK3 was interrupted before its second attempt programmed it; VK4's run has no batch.
class ShiftReportLogs : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        // The last record breaks off in the middle and has no line end: it is the one line that
        // the warning and the skipped count speak of.
        std::ofstream(dir_ / "line4.jsonl")
            << record("10:00:00.000", "VK1", 1, "A1", "-101", 1, 3.9, "B-1", "line4")
            << record("10:00:30.000", "VK2", 2, "", "0", 1, 3.5, "B-2", "line4")
            << R"({"time": "2026-12-20T10:00:31.000Z", "serial": "VK)";
        // These records stand in the order of time within the file; only between the two files do
        // the times overlap.
        std::ofstream(dir_ / "line5.jsonl")
            << record("09:59:00.000", "VK1", 1, "A1", "0", 1, 3.7, "B-1", "line5")
            << record("10:01:00.000", "VK3", 1, "A1", "null", 1, 1.2, "B-1", "line5")
            << record("10:02:00.000", "VK3", 1, "A1", "0", 2, 7.1, "B-1", "line5")
            << record("10:03:00.000", "VK4", 2, "", "0", 1, 3.6, "", "line5");
    }

    // Requires a good status and exactly the given warnings, then returns the parsed report. A
    // fatal ASSERT cannot be used in a function with a result, so text that is no object is noted
    // as a failure and an empty object is returned.
    json report_of(const std::vector<std::string>& args, const std::string& warnings) {
        const run_result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, warnings);
        const json report = json::parse(r.out, nullptr, false);
        EXPECT_TRUE(report.is_object()) << r.out;
        return report.is_object() ? report : json::object();
    }

    static std::vector<std::string> names(const json& list, const char* key) {
        std::vector<std::string> values;
        for (const json& group : list) {
            // dump() keeps the quotes of a string, so a name cannot be mistaken for a null or a
            // number that reads the same.
            values.push_back(group[key].dump());
        }
        return values;
    }
};

const char TORN_LINE4[] = "WARNING: 1 lines of line4.jsonl are not records\n";

TEST_F(ShiftReportLogs, ReadsSeveralLogsAsOneShiftInTheOrderOfTime) {
    // The figures must not depend on the order of the arguments, only the order of the lists may.
    for (const bool line4_first : {true, false}) {
        const std::vector<std::string> logs =
            line4_first ? std::vector<std::string>{"line4.jsonl", "line5.jsonl"}
                        : std::vector<std::string>{"line5.jsonl", "line4.jsonl"};
        const json report = report_of({"--report", logs[0], logs[1], "--json"}, TORN_LINE4);
        const std::string what = logs[0] + " first";
        // VK1 first programmed, last failed; VK3 first interrupted, which is no first pass.
        expect_figures(report["overall"], 6, 4, 4, 1, 1, 0.75, 0.75, (3.6 + 3.7) / 2, 7.1, 60,
                       what);
        EXPECT_EQ(report["skipped"], 1) << what;
        // Lists in the order their groups first appear in the logs as given.
        EXPECT_THAT(
            names(report["hosts"], "host"),
            ElementsAreArray(line4_first ? std::vector<std::string>{"\"line4\"", "\"line5\""}
                                         : std::vector<std::string>{"\"line5\"", "\"line4\""}))
            << what;
        // Both files begin with a record of B-1, so this order is the same either way round.
        EXPECT_THAT(names(report["batches"], "batch"), ElementsAreArray({"\"B-1\"", "\"B-2\""}))
            << what << ": the run without a batch is in none";
        const json& b1 = report["batches"][0];
        // VK1 and VK3 in four runs: only VK1 passed first and only VK3 ended programmed. Two
        // programmed runs in three minutes make 40 per hour.
        expect_figures(b1, 4, 2, 2, 1, 1, 0.5, 0.5, (3.7 + 7.1) / 2, 7.1, 40, what + " B-1");
        // A single run has a time but no span, so there is no hourly rate even though it was
        // programmed.
        expect_figures(report["batches"][1], 1, 1, 1, 0, 0, 1, 1, 3.5, 3.5, std::nullopt,
                       what + " B-2");
        // Two locations on each of two hosts. Both hosts have a socket A1 at location 1, and these
        // stay apart.
        ASSERT_EQ(report["sockets"].size(), 4u) << what;
        for (const json& socket : report["sockets"]) {
            // The place of a socket in the list changes with the order of the logs, so it is found
            // by host and location.
            if (socket["host"] == "line4" && socket["location"] == 1) {
                EXPECT_EQ(socket["slot"], "A1");
                expect_figures(socket, 1, 1, 0, 1, 0, 0, 0, std::nullopt, std::nullopt,
                               std::nullopt, what + " line4 A1");
            }
            if (socket["host"] == "line5" && socket["location"] == 2) {
                EXPECT_EQ(socket["slot"], nullptr);
            }
        }
        // Only VK1's failed run is listed; the interrupted run of VK3 has a message too but is no
        // failure.
        EXPECT_EQ(report["failures"],
                  json::parse(R"([{"message": ")" + std::string(INVALID_BOOTLOADER) +
                              R"(", "count": 1, "sockets": [{"host": "line4", "location": 1, )"
                              R"("slot": "A1", "count": 1}]}])"))
            << what;
    }
}

TEST_F(ShiftReportLogs, KeepsOnlyTheRecordsOfTheBatchAsked) {
    const json b1 = report_of(
        {"--report", "line4.jsonl", "line5.jsonl", "--batch", "B-1", "--json"}, TORN_LINE4);
    // The figures equal those of the B-1 group in the unfiltered report, so the filter and the
    // grouping agree.
    expect_figures(b1["overall"], 4, 2, 2, 1, 1, 0.5, 0.5, (3.7 + 7.1) / 2, 7.1, 40, "B-1");
    EXPECT_THAT(names(b1["batches"], "batch"), ElementsAreArray({"\"B-1\""}));
    EXPECT_THAT(names(b1["hosts"], "host"), ElementsAreArray({"\"line4\"", "\"line5\""}));
    // Location 2 was used only by runs outside B-1, so just the two A1 sockets remain.
    EXPECT_EQ(b1["sockets"].size(), 2u) << b1["sockets"];
    EXPECT_EQ(b1["failures"].size(), 1u);
    EXPECT_EQ(b1["skipped"], 1) << "a torn line is counted whatever the batch";

    // Also tries the form with an equals sign, the batch ahead of --report, and a second log that
    // comes after another option.
    const json none =
        report_of({"--batch=B-9", "--report", "line4.jsonl", "--json", "line5.jsonl"}, TORN_LINE4);
    // Counts of an empty report are zero, but yields, times and the rate have nothing to divide by
    // and are null.
    expect_figures(none["overall"], 0, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt, "B-9");
    // The lists are empty arrays, so a reader of the report can go through them without testing
    // for null or a missing key.
    for (const char* list : {"batches", "hosts", "sockets", "failures"}) {
        EXPECT_EQ(none[list], json::array()) << list;
    }

    // The text form of a report without a run keeps its parts.
    const run_result text = run({"--report", "line5.jsonl", "--batch", "B-9"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    // at(1) throws if the row is missing, which fails the test instead of reading past the end.
    EXPECT_THAT(cells_of(part_of(text.out, "Overall").at(1)),
                ElementsAreArray({"0", "0", "0", "0", "0", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(part_of(text.out, "By socket").size(), 1u) << "the header row alone";
}

TEST_F(ShiftReportLogs, ALogThatCannotBeReadEndsTheReportBeforeAnythingIsWritten) {
    std::filesystem::create_directory(dir_ / "logs");
    struct refusal {
        std::vector<std::string> args;
        std::string err;
    };
    // A log read before the bad one may already have given its warning, so that comes first on
    // standard error. Standard output must stay empty all the same.
    std::vector<refusal> cases = {
        {{"--report", "logs"}, "ERROR: Cannot read the log logs: Not a regular file\n"},
        {{"--report", "line4.jsonl", "logs", "line5.jsonl"},
         std::string(TORN_LINE4) + "ERROR: Cannot read the log logs: Not a regular file\n"},
    };
    if (testing_windows()) {
        cases.push_back(
            {{"--report", "NUL"}, "ERROR: Cannot read the log NUL: Not a regular file\n"});
    } else {
        // Opened, the FIFO would wait for a writer that never comes.
        ASSERT_EQ(mkfifo((dir_ / "records.fifo").c_str(), 0600), 0);
        cases.push_back({{"--report", "records.fifo"},
                         "ERROR: Cannot read the log records.fifo: Not a regular file\n"});
        cases.push_back({{"--report", "/dev/null"},
                         "ERROR: Cannot read the log /dev/null: Not a regular file\n"});
        // The reason is worded by the system, so the exact text is expected only on this platform;
        // the check after the loop covers the others.
        cases.push_back({{"--report", "line5.jsonl", "missing.jsonl", "--json"},
                         "ERROR: Cannot read the log missing.jsonl: No such file or directory\n"});
    }
    for (const refusal& c : cases) {
        const run_result r = run(c.args);
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        // A log that cannot be read ends with the same status as a wrong command line.
        EXPECT_EQ(r.status, os_status(-2)) << c.args[1];
    }
    // Whatever the platform calls a missing file, it is said on one line.
    const run_result missing = run({"--report", "missing.jsonl"});
    EXPECT_THAT(missing.err, StartsWith("ERROR: Cannot read the log missing.jsonl: "));
    // One more than the prefix allows for the line end, so a reason must actually follow the
    // colon.
    EXPECT_GT(missing.err.size(),
              std::string("ERROR: Cannot read the log missing.jsonl: ").size() + 1);
    EXPECT_EQ(lines_of(missing.err).size(), 1u) << missing.err;
    EXPECT_EQ(missing.status, os_status(-2));
}

TEST_F(ShiftReportLogs, TakesOnlyItsLogsBatchAndJson) {
    const std::string image = make_image(5002);
    const std::string usage =
        "\nUsage: " + program_as_invoked() + " <binary_image> [board_index]\n";
    // The answer to any option that belongs to programming or watching, whatever its value.
    const std::string only = "ERROR: --report goes with logs, --batch and --json";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--report"}, "ERROR: --report needs a log"},
        {{"--report", "--json"}, "ERROR: --report needs a log"},
        {{"--report", "line4.jsonl", "--all"}, only},
        {{"--report", "line4.jsonl", "--watch"}, only},
        {{"--report", "line4.jsonl", "--serial", "VK1"}, only},
        {{"--report", "line4.jsonl", "--location", "1"}, only},
        {{"--report", "line4.jsonl", "--log", "line5.jsonl"}, only},
        {{"--report", "line4.jsonl", "--slots", "slots.txt"}, only},
        {{"--report", "line4.jsonl", "--retries", "1"}, only},
        {{"--report", "line4.jsonl", "--time-limit", "10"}, only},
        {{"--report", "line4.jsonl", "--sha256", std::string(64, '0')}, only},
        {{"--report", "line4.jsonl", "--list"}, "ERROR: --list goes alone or with --json"},
        {{"--report", "line4.jsonl", "--version"}, "ERROR: --version goes alone"},
        {{"--report", "line4.jsonl", "--bogus"}, "ERROR: Unknown option --bogus"},
        {{"--batch", "B-1", image}, "ERROR: --batch goes with --log or --report"},
    };
    // The whole of standard error is compared: one error, chosen even where several rules are
    // broken, and then the usage.
    for (const auto& c : cases) {
        const run_result r = run(c.args);
        EXPECT_EQ(r.out, "") << c.error;
        EXPECT_EQ(r.err, c.error + usage) << c.args.back();
        EXPECT_EQ(r.status, os_status(-2)) << c.error;
        // An empty trace shows that the command line is refused before a board is looked for.
        EXPECT_EQ(r.trace, "") << c.error;
    }
}

TEST_F(ShiftReportLogs, AReportThatCannotBeWrittenIsAFailure) {
    // The text and the JSON form are both tried, as each has to notice that its output was lost.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--report", "line5.jsonl"},
          {"--report", "line5.jsonl", "--json"}}) {
        // A live_run is used because it can set up a standard output on which every write fails
        // for lack of space.
        live_run run(dir_, args, "", output_setup::output_full);
        const run_result r = run.finish();
        EXPECT_EQ(r.err, "ERROR: Cannot write to standard output: No space left on device\n")
            << args.back();
        // The logs were readable and only the writing failed, so the status is -1 and not the -2
        // of a refused log or command line.
        EXPECT_EQ(r.status, os_status(-1)) << args.back();
    }
}

}  // namespace
