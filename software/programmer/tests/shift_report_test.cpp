// The shift report's groups: in the order they first appear in the logs, each with its own runs
// in the order of their time; and the most frequent failures with their sockets.
#include "shift_report/shift_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Where a run takes place. run() copies the three fields into the record, and the socket checks
// expect them back as a socket_key, so two places that differ in one field are two sockets.
struct place {
    std::string host;
    uint32_t location;
    std::optional<std::string> slot;
};

// Keeps the failure text only for a run that ended as failed and blanks it for the other ends, so
// a stray message cannot turn up among the failures.
shift_record run(const std::string& serial, int64_t time_ms, const place& at,
                 std::optional<std::string> batch, run_end end = run_end::programmed,
                 const std::string& failure = "") {
    shift_record record;
    record.serial = serial;
    record.time_ms = time_ms;
    record.host = at.host;
    record.location = at.location;
    record.slot = at.slot;
    record.batch = std::move(batch);
    record.end = end;
    record.failure = end == run_end::failed ? failure : "";
    return record;
}

const place A3 = {"line4", 3, "A3"};
const place L4 = {"line4", 4, std::nullopt};
const place A3_UNNAMED = {"line4", 3, std::nullopt};
// Has the location and slot name of A3, so only the host tells the two sockets apart.
const place B3 = {"line5", 3, "A3"};

TEST(ShiftReport, GroupsInTheOrderTheyFirstAppearEachByItsOwnTime) {
    // As two logs hold them, one after the other: the second log's runs come earlier in time.
    const std::vector<shift_record> records = {
        run("VK1", 5000, A3, "B-2", run_end::failed, "ERROR: x"),
        run("VK2", 6000, L4, std::nullopt),
        run("VK1", 7000, A3, "B-2"),
        run("VK3", 1000, B3, "B-1"),
        run("VK1", 2000, A3_UNNAMED, "B-1"),
    };
    // The 4 has nothing to do with the five records: the caller passes it in and it comes back as
    // report.skipped.
    const shift_report report = shift_report_of(records, 4);
    EXPECT_EQ(report.skipped, 4u);
    EXPECT_EQ(report.overall.runs, 5u);
    EXPECT_EQ(report.overall.boards, 3u);
    // VK1's first run in time is the programmed one in the unnamed socket 3.
    EXPECT_EQ(report.overall.first_pass_yield, 1.0);
    // The span goes from the earliest time to the latest, 1000 to 7000 ms, whatever the order of
    // the records: 6 s, hence 2400 an hour. EXPECT_EQ allows the doubles no tolerance.
    EXPECT_EQ(report.overall.per_hour, 4 / (6.0 / 3600));

    ASSERT_EQ(report.batches.size(), 2u) << "a run without a batch is in none";
    EXPECT_EQ(report.batches[0].batch, "B-2");
    EXPECT_EQ(report.batches[0].figures.runs, 2u);
    EXPECT_EQ(report.batches[0].figures.boards, 1u);
    EXPECT_EQ(report.batches[0].figures.first_pass_yield, 0.0) << "in B-2 VK1 failed first";
    EXPECT_EQ(report.batches[0].figures.final_yield, 1.0);
    // B-1 comes second although its runs, at 1000 and 2000 ms, are the earliest: groups keep the
    // order of the records.
    EXPECT_EQ(report.batches[1].batch, "B-1");
    EXPECT_EQ(report.batches[1].figures.runs, 2u);
    EXPECT_EQ(report.batches[1].figures.boards, 2u);

    ASSERT_EQ(report.hosts.size(), 2u);
    EXPECT_EQ(report.hosts[0].host, "line4");
    EXPECT_EQ(report.hosts[0].figures.runs, 4u);
    EXPECT_EQ(report.hosts[1].host, "line5");
    EXPECT_EQ(report.hosts[1].figures.runs, 1u);

    // A socket is its host, location and name: the same location without a name, or on another
    // host, is another socket.
    ASSERT_EQ(report.sockets.size(), 4u);
    EXPECT_EQ(report.sockets[0].socket, (socket_key{"line4", 3, "A3"}));
    EXPECT_EQ(report.sockets[0].figures.runs, 2u);
    // The rate uses the socket's own span, 5000 to 7000 ms, and not the report's 6 s: 1800 an
    // hour.
    EXPECT_EQ(report.sockets[0].figures.per_hour, 1 / (2.0 / 3600));
    EXPECT_EQ(report.sockets[1].socket, (socket_key{"line4", 4, std::nullopt}));
    EXPECT_EQ(report.sockets[2].socket, (socket_key{"line5", 3, "A3"}));
    EXPECT_EQ(report.sockets[3].socket, (socket_key{"line4", 3, std::nullopt}));
    // A single run spans no time, so there is no rate to give instead of a division by zero.
    EXPECT_EQ(report.sockets[3].figures.per_hour, std::nullopt);
}

TEST(ShiftReport, NamesTheFiveMostFrequentFailuresWithTheirSockets) {
    std::vector<shift_record> records;
    int64_t time = 0;
    // Each failure gets a new serial number and a time one second later, so the order of the calls
    // below is also the order in time.
    const auto fail = [&](const std::string& message, const place& at, int times) {
        for (int i = 0; i < times; ++i) {
            records.push_back(
                run("VK" + std::to_string(time), time, at, std::nullopt, run_end::failed, message));
            time += 1000;
        }
    };
    // Six messages compete for five places: "three" and "four" come to 3 each, "two" to 2, and
    // "six", "one" and "five" to 1. Of these last three "five" appears latest, so it drops out.
    fail("six", L4, 1);
    fail("two", A3, 2);
    fail("one", A3, 1);
    fail("three", L4, 1);
    fail("three", A3, 1);
    fail("four", B3, 1);
    fail("five", A3, 1);
    fail("three", L4, 1);
    fail("four", B3, 1);
    fail("four", L4, 1);
    // This run and the next carry an empty failure text. Counted together as a message they would
    // reach 2 and push "six" out of fourth place.
    records.push_back(run("VK99", time, A3, std::nullopt, run_end::interrupted));
    records.push_back(run("VK98", time, A3, std::nullopt));
    const std::vector<failure_count> failures = shift_report_of(records, 0).failures;
    ASSERT_EQ(failures.size(), 5u);
    // The most frequent first; of one count, the first to come.
    EXPECT_EQ(failures[0].message, "three");
    EXPECT_EQ(failures[0].count, 3u);
    ASSERT_EQ(failures[0].sockets.size(), 2u);
    EXPECT_EQ(failures[0].sockets[0].socket, (socket_key{"line4", 4, std::nullopt}));
    EXPECT_EQ(failures[0].sockets[0].count, 2u);
    EXPECT_EQ(failures[0].sockets[1].socket, (socket_key{"line4", 3, "A3"}));
    EXPECT_EQ(failures[0].sockets[1].count, 1u);
    EXPECT_EQ(failures[1].message, "four");
    EXPECT_EQ(failures[1].count, 3u);
    ASSERT_EQ(failures[1].sockets.size(), 2u);
    EXPECT_EQ(failures[1].sockets[0].socket, (socket_key{"line5", 3, "A3"}));
    EXPECT_EQ(failures[1].sockets[0].count, 2u);
    EXPECT_EQ(failures[2].message, "two");
    EXPECT_EQ(failures[2].count, 2u);
    EXPECT_EQ(failures[3].message, "six");
    EXPECT_EQ(failures[4].message, "one");
}

TEST(ShiftReport, NoRecordsMakeAnEmptyReport) {
    const shift_report report = shift_report_of({}, 2);
    EXPECT_EQ(report.overall.runs, 0u);
    // Without boards a yield has no denominator, so it is absent rather than 0, which would read
    // as every board failing.
    EXPECT_EQ(report.overall.final_yield, std::nullopt);
    EXPECT_TRUE(report.batches.empty());
    EXPECT_TRUE(report.hosts.empty());
    EXPECT_TRUE(report.sockets.empty());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.skipped, 2u);
}

}  // namespace
