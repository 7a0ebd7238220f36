// Log lines read as the shift report's records: what a record needs, what it may carry besides,
// and the records' times; the lines the log writes read back as what was written.
#include "shift_report/log_line.h"

#include <gtest/gtest.h>

#include <string>

#include "report/log_record.h"
#include "shift_report/record_time.h"

namespace {

// A record as the log writes it, every key the report reads and those it leaves aside.
const std::string RECORD =
    R"({"time": "2026-12-20T14:03:07.412Z", "serial": "VK000123", "location": 3, "slot": "A3", )"
    R"("image": "fw.bin", "bytes": 5002, "sha256": "9f86", "status": 0, "message": "", )"
    R"("seconds": 3.612, "attempts": 1, "bootloader_version": 3, "counter": 17, )"
    R"("batch": "B-2291", "version": "programmer 1.1.0", "host": "line4-station"})";

// `line` with `key`'s value (as JSON) replaced, or the key left out when `value` is empty.
std::string with(const std::string& key, const std::string& value, std::string line = RECORD) {
    const std::string quoted = "\"" + key + "\": ";
    const size_t at = line.find(quoted);
    size_t end = line.find(", \"", at + quoted.size());
    end = end == std::string::npos ? line.size() - 1 : end;
    if (value.empty()) {
        const size_t from = at > 1 ? at - 2 : at;
        return line.erase(from, end - from + (at > 1 ? 0 : 2));
    }
    return line.replace(at + quoted.size(), end - at - quoted.size(), value);
}

// What the report reads of a record, in a line a table can spell.
std::string summary(const std::optional<shift_record>& record) {
    if (!record) {
        return "none";
    }
    const char* const ends[] = {"programmed", "failed", "interrupted"};
    return std::to_string(record->time_ms) + " " + record->serial + " " + record->host + " " +
           std::to_string(record->location) + " slot=" + record->slot.value_or("-") +
           " batch=" + record->batch.value_or("-") + " " + ends[static_cast<int>(record->end)] +
           " attempts=" + std::to_string(record->attempts) +
           " seconds=" + std::to_string(record->seconds) + " failure=" + record->failure;
}

TEST(LogLine, ReadsWhatTheReportUsesAndLeavesTheRestAside) {
    const std::string head = "1797775387412 VK000123 line4-station 3 ";
    const std::string programmed = " programmed attempts=1 seconds=3.612000 failure=";
    struct {
        std::string line;
        std::string read;
    } const cases[] = {
        {RECORD, head + "slot=A3 batch=B-2291" + programmed},
        {with("slot", ""), head + "slot=- batch=B-2291" + programmed},
        {with("batch", ""), head + "slot=A3 batch=-" + programmed},
        {with("slot", "null"), head + "slot=- batch=B-2291" + programmed},
        // Only the first line of a failure's message; an interrupted run has no failure.
        {with("message", R"("ERROR: Invalid\u000asecond line")", with("status", "-101")),
         head + "slot=A3 batch=B-2291 failed attempts=1 seconds=3.612000 failure=ERROR: Invalid"},
        {with("status", "null, \"interrupted\": true"),
         head + "slot=A3 batch=B-2291 interrupted attempts=1 seconds=3.612000 failure="},
        {with("status", "0, \"interrupted\": false"), head + "slot=A3 batch=B-2291" + programmed},
        {with("attempts", "3"), head + "slot=A3 batch=B-2291 programmed attempts=3 "
                                       "seconds=3.612000 failure="},
        {with("seconds", "4"), head + "slot=A3 batch=B-2291 programmed attempts=1 "
                                      "seconds=4.000000 failure="},
        {with("location", "4294967295"),
         "1797775387412 VK000123 line4-station 4294967295 "
         "slot=A3 batch=B-2291" +
             programmed},
        // Keys of other writers, whatever they hold, and those that are left out.
        {RECORD.substr(0, RECORD.size() - 1) +
             R"(, "finish_confirmed": true, "unit_id": {"n": [1, {"x": null}]}, "unit_id_state": "issued", "sent_sha256": null})",
         head + "slot=A3 batch=B-2291" + programmed},
        // Of a key given twice, the last counts.
        {with("image", "").insert(1, R"("serial": "earlier", )"),
         head + "slot=A3 batch=B-2291" + programmed},
        {with("bootloader_version", ""), head + "slot=A3 batch=B-2291" + programmed},
        // Windows line ends and a byte order mark are taken.
        {RECORD + "\r", head + "slot=A3 batch=B-2291" + programmed},
        {"\xEF\xBB\xBF" + RECORD, head + "slot=A3 batch=B-2291" + programmed},
        {"  " + RECORD + " ", head + "slot=A3 batch=B-2291" + programmed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary(shift_record_of(c.line)), c.read) << c.line;
    }
}

TEST(LogLine, ALineWithoutWhatARecordNeedsIsNone) {
    const std::string cases[] = {
        "",
        "   ",
        "# shift 3, station 4",
        "[" + RECORD + "]",
        "17",
        "\"text\"",
        "null",
        RECORD + RECORD,
        RECORD + ",",
        RECORD.substr(0, RECORD.size() / 2),
        RECORD.substr(0, RECORD.size() - 1),
        // Each key the report needs, left out or of the wrong kind.
        with("time", ""),
        with("time", "1797775387412"),
        with("time", R"("2026-12-20 14:03:07.412Z")"),
        with("time", R"("2026-12-20T14:03:07Z")"),
        with("time", R"("2026-02-30T14:03:07.412Z")"),
        with("serial", ""),
        with("serial", "123"),
        with("host", ""),
        with("host", "null"),
        with("location", ""),
        with("location", "-1"),
        with("location", "4294967296"),
        with("location", "3.5"),
        with("location", "\"3\""),
        with("status", ""),
        with("status", "\"0\""),
        with("status", "0.0"),
        with("status", "null"),
        with("status", "null, \"interrupted\": false"),
        with("status", "-1, \"interrupted\": true"),
        with("status", "null, \"interrupted\": 1"),
        with("message", ""),
        with("message", "null"),
        with("seconds", ""),
        with("seconds", "-0.5"),
        with("seconds", "\"3.6\""),
        with("attempts", ""),
        with("attempts", "0"),
        with("attempts", "1.5"),
        with("slot", "3"),
        with("slot", "[\"A3\"]"),
        with("batch", "false"),
        // Bytes that are no UTF-8 make no JSON text.
        with("host", "\"line\xFF\""),
    };
    for (const std::string& line : cases) {
        EXPECT_EQ(summary(shift_record_of(line)), "none") << line;
    }
}

TEST(LogLine, ReadsBackTheLinesTheLogWrites) {
    log_record record;
    record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797775531007));
    record.serial = std::string("VK\x01\xC3", 4);
    record.location = 12;
    record.image = "fw.bin";
    record.sha256 = "9f86";
    record.status = -200;
    record.message = "ERROR: The board did not finish within 10 s\nsecond line";
    record.seconds = 10.0504;
    record.attempts = 2;
    record.counter = 4;
    record.batch = "\xD0\x9B\xD0\xBE\xD1\x82 7";
    record.version = "programmer 1.1.0";
    record.host = "station-4";
    const std::optional<shift_record> read = shift_record_of(log_record_line(record));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->time_ms, 1797775531007);
    // The log quotes the device's bytes one by one; each reads back as the character of its value.
    EXPECT_EQ(read->serial, "VK\x01\xC3\x83");
    EXPECT_EQ(read->host, "station-4");
    EXPECT_EQ(read->location, 12u);
    EXPECT_EQ(read->slot, std::nullopt);
    EXPECT_EQ(read->batch, record.batch);
    EXPECT_EQ(read->end, run_end::failed);
    EXPECT_EQ(read->failure, "ERROR: The board did not finish within 10 s");
    EXPECT_EQ(read->seconds, 10.050);
    EXPECT_EQ(read->attempts, 2);

    record.status.reset();
    record.interrupted = true;
    const std::optional<shift_record> interrupted = shift_record_of(log_record_line(record));
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(interrupted->end, run_end::interrupted);
    EXPECT_EQ(interrupted->failure, "");
}

TEST(RecordTime, ReadsTheLogsUtcTimesToTheMillisecond) {
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"2026-12-20T14:03:07.412Z", 1797775387412},
        {"2028-02-29T23:59:59.999Z", 1835481599999},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2026-12-20T14:03:07.412", std::nullopt},
        {"2026-12-20T14:03:07.412z", std::nullopt},
        {"2026-12-20T14:03:07.41Z", std::nullopt},
        {"2026-12-20T14:03:07,412Z", std::nullopt},
        {"2026-12-20T24:00:00.000Z", std::nullopt},
        {"2026-12-20T14:60:00.000Z", std::nullopt},
        {"2026-12-20T14:03:60.000Z", std::nullopt},
        {"2026-13-20T14:03:07.412Z", std::nullopt},
        {"2027-02-29T14:03:07.412Z", std::nullopt},
        {"2026-00-10T14:03:07.412Z", std::nullopt},
        {"2026-12-00T14:03:07.412Z", std::nullopt},
        {"2026-12-2OT14:03:07.412Z", std::nullopt},
        {"+026-12-20T14:03:07.412Z", std::nullopt},
        {" 2026-12-20T14:03:07.412Z", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc_milliseconds(c.text), c.ms) << c.text;
    }
    // Every time the log writes reads back as itself.
    for (const int64_t ms :
         {int64_t{0}, int64_t{951782400000}, int64_t{1797775387412}, int64_t{4102444799999}}) {
        const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        EXPECT_EQ(utc_milliseconds(utc_time_text(at)), ms) << utc_time_text(at);
    }
}

}  // namespace
