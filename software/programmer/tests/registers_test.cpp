// Register access against the simulated board, through its real notification thread.
#include "board_link/registers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "board_link/connection.h"
#include "sim_fixture.h"

namespace {

// The fields of the trace's command pipe writes: "length/transferred/data".
std::vector<std::string> command_writes(const std::string& trace) {
    std::vector<std::string> writes;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        // Only writes to pipe 3 count, so the expected lists hold no traffic of other calls or
        // pipes.
        if (line.find(" FT_WritePipe pipe=0x03 ") == std::string::npos) {
            continue;
        }
        auto field = [&line](const std::string& key) {
            // Steps over the key and its "=". The first match in the line is taken, so the key
            // must be there and must not also end the name of an earlier field.
            const auto start = line.find(key + "=") + key.size() + 1;
            // A value runs to the next space. For the last field find gives npos, and substr then
            // takes the rest of the line.
            return line.substr(start, line.find(' ', start) - start);
        };
        writes.push_back(field("length") + "/" + field("transferred") + "/" + field("data"));
    }
    return writes;
}

// The trace's notifications and reads, as "notify <length>" and "read <length>/<transferred>".
std::vector<std::string> notified_reads(const std::string& trace) {
    std::vector<std::string> events;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        auto field = [&line](const std::string& key) {
            const auto start = line.find(key + "=") + key.size() + 1;
            return line.substr(start, line.find(' ', start) - start);
        };
        if (line.find(" notify ") != std::string::npos) {
            events.push_back("notify " + field("length"));
        } else if (line.find(" FT_ReadPipe ") != std::string::npos) {
            events.push_back("read " + field("length") + "/" + field("transferred"));
        }
    }
    return events;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches would count
    // too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

using Registers = SimulatedBoard;

TEST_F(Registers, CommandFramesAreByteExact) {
    open_bootloader();
    uint32_t value = 0;
    ASSERT_TRUE(read_register(conn_, REG_ID, value).ok());
    EXPECT_EQ(value, BOOTLOADER_MAGIC);
    ASSERT_TRUE(write_register(conn_, REG_CONTROL, 1).ok());
    ASSERT_TRUE(write_register(conn_, REG_IMAGE_SIZE, 0x00250000).ok());
    // A read is 02 and four register bytes; a write is 01, four register bytes and four value
    // bytes. The low byte goes first, so 0x00250000 ends its frame as 00 00 25 00. The trace is
    // taken last because getting it closes the connection.
    EXPECT_EQ(command_writes(close_and_trace()),
              (std::vector<std::string>{"5/5/02000000f0", "9/9/010100000001000000",
                                        "9/9/010000000000002500"}));
}

TEST_F(Registers, ShortWritesAreContinued) {
    // The faults count pipe 3 writes across both commands. The first takes 3 of 5 bytes, the
    // second none of the remaining 2, the third both; the fourth takes 1 of 9 and the fifth the
    // other 8. A write that took nothing is therefore offered again with the same bytes, and none
    // is sent twice.
    use_scenario(R"({"faults": [
        {"call": "FT_WritePipe", "pipe": 3, "nth": 1, "accept": 3},
        {"call": "FT_WritePipe", "pipe": 3, "nth": 2, "accept": 0},
        {"call": "FT_WritePipe", "pipe": 3, "nth": 4, "accept": 1}]})");
    open_bootloader();
    uint32_t value = 0;
    ASSERT_TRUE(read_register(conn_, REG_MODE, value).ok());
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(write_register(conn_, REG_CONTROL, 2).ok());
    EXPECT_EQ(command_writes(close_and_trace()),
              (std::vector<std::string>{"5/3/020100", "2/0/", "2/2/00f0", "9/1/01",
                                        "8/8/0100000002000000"}));
}

TEST_F(Registers, RepliesAreFoundWhateverSurroundsOrSplitsThem) {
    struct {
        const char* what;
        // A piece of JSON, spliced into the board object of the scenario below, so it must be a
        // valid list of members without a trailing comma.
        const char* board;
    } const cases[] = {
        {"byte by byte", R"("notify_max": 1)"},
        {"three bytes at a time", R"("notify_max": 3)"},
        {"text frames first", R"("reply_prefix": "01626f6f74696e67000168690000")"},
        {"text frames cut", R"("reply_prefix": "01626f6f74696e6700", "notify_max": 2)"},
        {"stray bytes", R"("reply_prefix": "55aaff00", "reply_prefix_repeat": 7)"},
        {"a burst over 8192 bytes", R"("reply_prefix": "55aa", "reply_prefix_repeat": 6000)"},
        {"the second reply pipe", R"("reply_pipe": "0x83")"},
    };
    for (const auto& c : cases) {
        // The version is negative so that all four bytes of the reply matter: -7 travels as
        // 0xFFFFFFF9 and is compared as a signed number.
        use_scenario(std::string(R"({"board": {"boots": [{"version": -7}], )") + c.board + "}}");
        open_bootloader();
        uint32_t id = 0;
        uint32_t version = 0;
        uint32_t control = 0;
        EXPECT_TRUE(read_register(conn_, REG_ID, id).ok()) << c.what;
        EXPECT_TRUE(read_register(conn_, REG_VERSION, version).ok()) << c.what;
        EXPECT_TRUE(read_register(conn_, REG_CONTROL, control).ok()) << c.what;
        EXPECT_EQ(id, BOOTLOADER_MAGIC) << c.what;
        EXPECT_EQ(static_cast<int32_t>(version), -7) << c.what;
        EXPECT_EQ(control, STATUS_READY) << c.what;
        const std::string trace = close_and_trace();
        if (std::string(c.what) == "a burst over 8192 bytes") {
            // Read in pieces within the one notification, never more than the buffer holds.
            EXPECT_GE(count_of(trace, " FT_ReadPipe pipe=0x82 length=8192 transferred=8192 "), 3u);
        }
    }
}

TEST_F(Registers, AFailedNotifiedReadIsReportedOnce) {
    use_scenario(R"({"faults": [{"call": "FT_ReadPipe", "nth": 1, "status": 4}]})");
    open_bootloader();
    // A value no register here returns, so the check below shows that a failed read leaves the
    // caller's variable alone.
    uint32_t value = 1234;
    const link_status failed = read_register(conn_, REG_ID, value);
    EXPECT_EQ(failed.error, link_error::read_failed);
    EXPECT_EQ(failed.status, FT_IO_ERROR);
    EXPECT_EQ(value, 1234u);
    // Reporting the error also clears it; left set, it would fail a later read that has to wait
    // for its reply.
    EXPECT_EQ(conn_.replies.read_error.load(), FT_OK);
    // The lost reply does not linger: the next read gets its own answer.
    EXPECT_TRUE(read_register(conn_, REG_MODE, value).ok());
    EXPECT_EQ(value, 1u);
}

TEST_F(Registers, ANotifiedReadThatBringsLessLeavesTheRestToTheNextNotification) {
    // Reading again at once would wait for the board's next packet on the real part.
    use_scenario(R"({"faults": [{"call": "FT_ReadPipe", "nth": 1, "accept": 2}]})");
    open_bootloader();
    uint32_t value = 0;
    ASSERT_TRUE(read_register(conn_, REG_ID, value).ok());
    EXPECT_EQ(value, BOOTLOADER_MAGIC);
    // The five-byte reply arrives as two bytes and then three, each read asking for just the
    // length its notification gave. The value must still be put together whole from both.
    EXPECT_EQ(notified_reads(close_and_trace()),
              (std::vector<std::string>{"notify 5", "read 5/2", "notify 3", "read 3/3"}));
}

TEST_F(Registers, AReplyInTheRingIsTakenEvenAfterAReadError) {
    // The working image answers nothing, so only what the test places in the ring can be read.
    open_bootloader();
    ASSERT_EQ(d3xx().FT_WriteGPIO(conn_.handle, 3, 0), FT_OK);
    ASSERT_EQ(d3xx().FT_WriteGPIO(conn_.handle, 3, 2), FT_OK);
    // The ring holds the bare value, low byte first: four bytes here, while a reply on the pipe is
    // five.
    const uint8_t word[4] = {0x10, 0, 0, 0};
    reply_queue_push(conn_.replies, word, 4);
    // Flagged after the push, so that the reply and the error are both present when the read below
    // starts.
    reply_queue_fail(conn_.replies, FT_IO_ERROR);
    uint32_t value = 0;
    EXPECT_TRUE(read_register(conn_, REG_CONTROL, value).ok());
    EXPECT_EQ(value, STATUS_READY);
    EXPECT_EQ(conn_.replies.read_error.load(), FT_IO_ERROR)
        << "a flagged error waits for a read that must wait";
    value = 99;
    // The ring is now empty, so this read would have to wait; it reports the flagged error instead
    // and clears it.
    EXPECT_EQ(read_register(conn_, REG_CONTROL, value).error, link_error::read_failed);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(conn_.replies.read_error.load(), FT_OK);
}

TEST_F(Registers, NoReplyTimesOutAfterTheLimitAndLeavesTheValue) {
    use_scenario(R"({"board": {"boots": [{"answers": false}]}})");
    open_bootloader();
    uint32_t value = 0xFFFFFFFF;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_register(conn_, REG_ID, value).error, link_error::no_reply);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Only the lower bound is checked, since a loaded machine may wake the waiting thread late.
    EXPECT_GE(waited, std::chrono::milliseconds(REPLY_TIMEOUT_MS));
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(Registers, AFailedCommandWriteIsReported) {
    // The second fault hits the register write, not a retry of the read's command: a write that
    // fails is given up, unlike one that merely takes nothing. The two statuses differ to show
    // that each caller gets the one from its own call.
    use_scenario(R"({"faults": [{"call": "FT_WritePipe", "pipe": 3, "nth": 1, "status": 4},
                                {"call": "FT_WritePipe", "pipe": 3, "nth": 2, "status": 32}]})");
    open_bootloader();
    uint32_t value = 5;
    const link_status read = read_register(conn_, REG_ID, value);
    EXPECT_EQ(read.error, link_error::bridge);
    EXPECT_EQ(read.status, FT_IO_ERROR);
    // The command never went out, so no reply is awaited and the value stays as it was.
    EXPECT_EQ(value, 5u);
    const link_status written = write_register(conn_, REG_CONTROL, 2);
    EXPECT_EQ(written.error, link_error::bridge);
    EXPECT_EQ(written.status, FT_OTHER_ERROR);
}

}  // namespace
