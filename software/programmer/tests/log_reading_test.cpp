// Logs read into records: lines that hold no record counted, a batch chosen, and logs that
// cannot be read.
#include "shift_report/log_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/regular_file.h"
#include "scratch_folder.h"

namespace {

// Checks what read_log makes of files written into a scratch folder. It should append the records
// it can read to the caller's vector and return the number of lines that hold no record. A log
// that cannot be read should give an error and leave the vector alone. The lines come from one
// helper, so records differ just in serial and batch, and the tests recognise what came back by
// its serial.
std::string record(const std::string& serial, const std::string& batch_field = "") {
    return R"({"time": "2026-12-20T14:03:07.412Z", "serial": ")" + serial +
           R"(", "location": 3, "status": 0, "message": "", "seconds": 3.612, "attempts": 1)" +
           batch_field + R"(, "host": "line4-station"})";
}

TEST(ReadLog, KeepsTheRecordsAndCountsTheOtherLines) {
    const scratch_folder folder;
    // Earlier content of another kind, a record torn by a power cut and one written after it, and
    // a last line without its line feed.
    folder.write("production.jsonl", "# station 4\n" + record("VK1") + "\n" +
                                         record("VK2").substr(0, 40) + "\n" + record("VK3") +
                                         "\r\n\n" + record("VK4"));
    // One record is there beforehand, so that a read_log which cleared the vector or wrote over it
    // would show.
    std::vector<shift_record> records(1);
    const result<uint64_t> reading =
        read_log(folder.path("production.jsonl"), std::nullopt, records);
    ASSERT_TRUE(reading) << reading.error().message;
    // The three are the "# station 4" line, the record cut to its first 40 characters, which ends
    // inside the "serial" key, and the empty line after VK3. The \r before VK3's line feed does
    // not spoil that record.
    EXPECT_EQ(reading.value(), 3u);
    ASSERT_EQ(records.size(), 4u) << "appended after what was there";
    EXPECT_EQ(records[1].serial, "VK1");
    EXPECT_EQ(records[2].serial, "VK3");
    EXPECT_EQ(records[3].serial, "VK4");
}

// A batch must match whole and in the same case, so "b-2" and "B" find nothing. VK3 carries no
// batch and comes only when no batch is asked for.
TEST(ReadLog, KeepsOnlyTheRecordsOfTheBatchAsked) {
    const scratch_folder folder;
    folder.write("production.jsonl", record("VK1", R"(, "batch": "B-1")") + "\n" +
                                         record("VK2", R"(, "batch": "B-2")") + "\n" +
                                         record("VK3") + "\n" + "not a record\n" +
                                         record("VK4", R"(, "batch": "B-1")") + "\n");
    const struct {
        std::optional<std::string> batch;
        std::vector<std::string> serials;
    } cases[] = {
        {std::nullopt, {"VK1", "VK2", "VK3", "VK4"}},
        {"B-1", {"VK1", "VK4"}},
        {"B-2", {"VK2"}},
        {"b-2", {}},
        {"B", {}},
    };
    for (const auto& c : cases) {
        std::vector<shift_record> records;
        const result<uint64_t> reading =
            read_log(folder.path("production.jsonl"), c.batch, records);
        ASSERT_TRUE(reading);
        EXPECT_EQ(reading.value(), 1u) << "records of other batches are records all the same";
        std::vector<std::string> serials;
        for (const shift_record& r : records) {
            serials.push_back(r.serial);
        }
        EXPECT_EQ(serials, c.serials) << c.batch.value_or("all");
    }
}

TEST(ReadLog, ALogThatCannotBeReadLeavesTheRecordsAsTheyWere) {
    const scratch_folder folder;
    std::filesystem::create_directory(path_of_utf8(folder.path("logs")));
    std::vector<shift_record> records(2);
    for (const std::string& path : {folder.path("logs"), folder.path("missing.jsonl")}) {
        const result<uint64_t> reading = read_log(path, std::nullopt, records);
        ASSERT_FALSE(reading) << path;
        EXPECT_EQ(reading.error().status, -2) << path;
        EXPECT_TRUE(
            reading.error().message.starts_with("ERROR: Cannot read the log " + path + ": "))
            << reading.error().message;
        EXPECT_EQ(records.size(), 2u) << path;
    }
    const result<uint64_t> folder_read = read_log(folder.path("logs"), std::nullopt, records);
    // A read that succeeded would give "" here and fail the comparison, instead of asking a
    // success for its error. The reason after the path is compared for the folder alone; for the
    // missing file the loop checks just the start of the message.
    EXPECT_EQ(folder_read ? "" : folder_read.error().message,
              "ERROR: Cannot read the log " + folder.path("logs") + ": " + NOT_A_REGULAR_FILE);
}

}  // namespace
