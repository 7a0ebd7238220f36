// Production log records: the exact line for each kind of board's end, and the time in UTC.
#include "report/log_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down the text that log_record_line and utc_time_text produce. Most tests start from one
// fully filled record, change the few fields they are about, and compare either the whole line or
// the one field in question. Whole lines are compared byte for byte, so the order of the keys, the
// spacing and the closing line feed are part of what is checked. Times are given as milliseconds
// since 1970, which keeps the tests apart from the machine's time zone.
std::chrono::system_clock::time_point at_milliseconds(int64_t since_1970) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(since_1970));
}

// The expected lines below spell these digits out again, so a change here needs the same change
// there.
constexpr const char* DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A board programmed in socket A3 of a named batch.
log_record programmed() {
    // Leaves attempts and interrupted unset: the expected lines show "attempts": 1 and no
    // "interrupted" key, so they hold the record's defaults to account as well.
    log_record record;
    record.time = at_milliseconds(1797775387412);  // 2026-12-20T14:03:07.412Z
    record.serial = "VK000123";
    record.location = 3;
    record.slot = "A3";
    record.image = "images/\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin";
    record.bytes = 5002;
    record.sha256 = DIGEST;
    record.status = 0;
    record.finish_confirmed = true;
    record.seconds = 3.612;
    record.bootloader_version = 3;
    record.counter = 1;
    record.batch = "2026-12 \xE5\x9B\xBA\xE4\xBB\xB6";
    record.version = "programmer 1.1.0";
    record.host = "station-4";
    return record;
}

TEST(LogRecord, WritesEachKindOfEndAsOneLine) {
    // Shows the two ways a value can be missing. An empty slot or batch drops its key from the
    // line, while an unset bootloader_version or finish_confirmed stays as null. The line feed and
    // the quotes in the message must come out escaped, or the record would no longer be one line
    // of JSON.
    log_record failed = programmed();
    failed.time = at_milliseconds(1797775531007);
    failed.serial = "VK000124";
    failed.location = 4;
    failed.slot = "";
    failed.batch = "";
    failed.status = -101;
    failed.message = "ERROR: Invalid bootloader image. res: -1\nERROR: \"A4\" gave up";
    failed.seconds = 2.0004;
    failed.attempts = 2;
    failed.bootloader_version.reset();
    failed.finish_confirmed.reset();
    failed.counter = 2;

    // The board stopped answering in its final wait, and was taken as finished.
    log_record unconfirmed = programmed();
    unconfirmed.finish_confirmed = false;

    log_record interrupted = programmed();
    // An interrupted run has no status, so the line gives null and adds "interrupted": true, a key
    // the other kinds of end do not write.
    interrupted.status.reset();
    interrupted.interrupted = true;
    interrupted.finish_confirmed.reset();
    interrupted.message =
        "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again.";
    interrupted.seconds = 0.5;
    interrupted.counter = 3;

    const struct {
        const char* what;
        log_record record;
        std::string line;
    } cases[] = {
        {"programmed in a named socket, with a batch", programmed(),
         R"({"time": "2026-12-20T14:03:07.412Z", "serial": "VK000123", "location": 3, )"
         R"("slot": "A3", "image": "images/Прошивка.bin", "bytes": 5002, )"
         R"("sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", )"
         R"("status": 0, "finish_confirmed": true, "message": "", "seconds": 3.612, )"
         R"("attempts": 1, "bootloader_version": 3, "counter": 1, "batch": "2026-12 固件", )"
         R"("version": "programmer 1.1.0", "host": "station-4"})"
         "\n"},
        {"programmed without the board saying that it finished", unconfirmed,
         R"({"time": "2026-12-20T14:03:07.412Z", "serial": "VK000123", "location": 3, )"
         R"("slot": "A3", "image": "images/Прошивка.bin", "bytes": 5002, )"
         R"("sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", )"
         R"("status": 0, "finish_confirmed": false, "message": "", "seconds": 3.612, )"
         R"("attempts": 1, "bootloader_version": 3, "counter": 1, "batch": "2026-12 固件", )"
         R"("version": "programmer 1.1.0", "host": "station-4"})"
         "\n"},
        {"failed in a socket without a name, no batch", failed,
         R"({"time": "2026-12-20T14:05:31.007Z", "serial": "VK000124", "location": 4, )"
         R"("image": "images/Прошивка.bin", "bytes": 5002, )"
         R"("sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", )"
         R"("status": -101, "finish_confirmed": null, )"
         R"("message": "ERROR: Invalid bootloader image. res: -1\u000aERROR: \"A4\" gave up", )"
         R"("seconds": 2.000, "attempts": 2, "bootloader_version": null, "counter": 2, )"
         R"("version": "programmer 1.1.0", "host": "station-4"})"
         "\n"},
        {"interrupted", interrupted,
         R"({"time": "2026-12-20T14:03:07.412Z", "serial": "VK000123", "location": 3, )"
         R"("slot": "A3", "image": "images/Прошивка.bin", "bytes": 5002, )"
         R"("sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", )"
         R"("status": null, "interrupted": true, "finish_confirmed": null, )"
         R"("message": "ERROR: Interrupted. The board may hold an incomplete image; run the )"
         R"(programmer again.", "seconds": 0.500, "attempts": 1, "bootloader_version": 3, )"
         R"("counter": 3, "batch": "2026-12 固件", "version": "programmer 1.1.0", )"
         R"("host": "station-4"})"
         "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_record_line(c.record), c.line) << c.what;
    }
}

TEST(LogRecord, QuotesTheDeviceSerialAsTheDeviceListDoesAndTheRestAsUtf8) {
    log_record record = programmed();
    record.serial = "VK\xC3\xA9\x01";
    record.host = "\xC3\xA9tage-2\xFF";
    const std::string line = log_record_line(record);
    EXPECT_NE(line.find(R"("serial": "VK\u00c3\u00a9\u0001")"), std::string::npos) << line;
    EXPECT_NE(line.find("\"host\": \"\xC3\xA9tage-2\xEF\xBF\xBD\"}"), std::string::npos) << line;
}

TEST(LogRecord, GivesSecondsWithThreeDecimals) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0.000"}, {3.612, "3.612"}, {12.3456, "12.346"}, {1234.5, "1234.500"}};
    for (const auto& c : cases) {
        log_record record = programmed();
        record.seconds = c.seconds;
        // The comma after the number is part of the search, so a fourth decimal would not match:
        // 12.3456 must be rounded to 12.346 and end there.
        const std::string field = std::string("\"seconds\": ") + c.text + ", ";
        EXPECT_NE(log_record_line(record).find(field), std::string::npos) << c.text;
    }
}

// The dates sit where calendar sums go wrong: the last millisecond of a leap day in 2024, and the
// first of March in 2100, which has no leap day. One microsecond before 1970 must round down to
// .999 of the day before; rounding towards zero would give 1970 itself.
TEST(UtcTimeText, IsUtcWithMilliseconds) {
    const struct {
        std::chrono::system_clock::time_point time;
        const char* text;
    } cases[] = {
        {at_milliseconds(0), "1970-01-01T00:00:00.000Z"},
        {at_milliseconds(1797775387412), "2026-12-20T14:03:07.412Z"},
        {at_milliseconds(1709251199999), "2024-02-29T23:59:59.999Z"},
        // Beyond a 32-bit time_t.
        {at_milliseconds(4107542400000), "2100-03-01T00:00:00.000Z"},
        // Parts of a millisecond are dropped, before 1970 too.
        {at_milliseconds(1797775387412) + std::chrono::microseconds(999),
         "2026-12-20T14:03:07.412Z"},
        {at_milliseconds(0) - std::chrono::microseconds(1), "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc_time_text(c.time), c.text);
    }
}

}  // namespace
