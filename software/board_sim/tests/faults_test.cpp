// Tests of injected faults: which call they fire on, and what a faulted call does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;

// The count behind nth takes in just the calls that match the fault's name and pipe. In the first
// case the calls go to pipes 0x03, 0x82, 0x03, 0x03, so the third match is the fourth call and
// that one returns 32. Without repeat the later matches succeed again; with repeat, the second
// case fails its second match and those after it. The last case names another function, so its
// fault leaves these calls alone.
TEST_F(SimTest, StatusFaultFiresOnTheNthMatchingCall) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> pipes;  // one FT_SetPipeTimeout each
        std::vector<FT_STATUS> statuses;
    };
    const Case cases[] = {
        {R"({"call": "FT_SetPipeTimeout", "nth": 3, "pipe": 3, "status": 32})",
         {0x03, 0x82, 0x03, 0x03, 0x03, 0x03},
         {0, 0, 0, 32, 0, 0}},
        {R"({"call": "FT_SetPipeTimeout", "nth": 2, "pipe": "0x03", "status": "0x4", "repeat": true})",
         {0x82, 0x03, 0x03, 0x83, 0x03},
         {0, 0, 4, 0, 4}},
        {R"({"call": "FT_SetPipeTimeout", "nth": 2, "status": 19})",
         {0x02, 0x82, 0x03, 0x83},
         {0, 19, 0, 0}},
        {R"({"call": "FT_AbortPipe", "status": 19})", {0x82, 0x82}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        use_scenario(std::string(R"({"faults": [)") + c.fault + "]}");
        ASSERT_EQ(list(), 1U);
        open();
        std::vector<FT_STATUS> statuses;
        for (uint8_t pipe : c.pipes) {
            statuses.push_back(ft().FT_SetPipeTimeout(handle_, pipe, 100));
        }
        // Closing comes before the next pass because listing loads a new scenario only when no
        // board is open.
        close();
        EXPECT_EQ(statuses, c.statuses);
    }
    EXPECT_THAT(trace(), Contains("FT_SetPipeTimeout pipe=0x82 ms=100 -> 0"));
}

TEST_F(SimTest, FaultedCallDoesNothingElse) {
    use_scenario(R"({"faults": [
        {"call": "FT_Create", "status": 4},
        {"call": "FT_WriteGPIO", "nth": 2, "status": 32},
        {"call": "FT_WritePipe", "nth": 2, "status": 4},
        {"call": "FT_SetNotificationCallback", "status": 32}]})");
    ASSERT_EQ(list(), 1U);
    // A value other than null to start with shows that the failed call itself cleared the handle.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(1);
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("VK000001"), FT_OPEN_BY_SERIAL_NUMBER, &handle), 4U);
    EXPECT_EQ(handle, nullptr);
    // The FT_Create fault has no nth and was used up by the call above, so this open succeeds.
    open();
    EXPECT_EQ(ft().FT_WriteGPIO(handle_, 3, 1), FT_OK);
    EXPECT_EQ(ft().FT_EnableGPIO(handle_, 3, 3), FT_OK);  // holds the board in reset
    EXPECT_EQ(ft().FT_WriteGPIO(handle_, 3, 3), 32U);     // would have started the bootloader
    // Starts the working image, because bit 0 is low when bit 1 lets the board out of reset. The
    // start event recorded for this call is what tells the two outcomes apart below.
    EXPECT_EQ(ft().FT_WriteGPIO(handle_, 3, 2), FT_OK);
    restart(true);

    Receiver receiver;
    receiver.handle = handle_;
    EXPECT_EQ(ft().FT_SetNotificationCallback(handle_, &Receiver::callback, &receiver), 32U);
    std::vector<uint8_t> command = read_command(kRegId);
    // 99 is a length no five-byte write can report, so a call that left the count untouched would
    // be noticed.
    uint32_t transferred = 99;
    EXPECT_EQ(ft().FT_WritePipe(handle_, kCommandPipe, command.data(), 5, &transferred, nullptr),
              FT_OK);
    EXPECT_EQ(ft().FT_WritePipe(handle_, kCommandPipe, command.data(), 5, &transferred, nullptr),
              4U);
    EXPECT_EQ(transferred, 0U);
    // The callback is registered after both writes, and the first write's reply is still expected
    // to arrive. This registration works because the fault on it has fired once already.
    listen(receiver);
    // Only the first read reached the board; a second reply would come before this one.
    send(read_command(kRegMode));
    EXPECT_EQ(receiver.wait_for_bytes(10), concat({reply_frame(0x4B4C5900), reply_frame(1)}));
    close();
    std::vector<std::string> lines = trace();
    EXPECT_THAT(lines, Contains("FT_WritePipe pipe=0x03 length=5 transferred=0 data= -> 4"));
    EXPECT_THAT(lines, Contains("FT_WriteGPIO mask=3 levels=3 -> 32"));
    std::vector<std::string> restarts;
    for (const std::string& event : board_events()) {
        if (event.rfind("board reset", 0) == 0 || event.rfind("board start", 0) == 0) {
            restarts.push_back(event);
        }
    }
    // Had the faulted write of levels 3 reached the board, the first start would be the
    // bootloader, not working_image. The second pair of events comes from restart(true).
    EXPECT_EQ(restarts, (std::vector<std::string>{"board reset", "board start working_image",
                                                  "board reset", "board start bootloader boot=1"}));
}

// A fault with accept instead of status makes the call succeed but take fewer bytes than offered.
// The values run from nothing taken to one byte short of the five-byte command.
TEST_F(SimTest, ShortWritesStillFormOneCommand) {
    for (uint32_t accept : {0U, 1U, 3U, 4U}) {
        SCOPED_TRACE(accept);
        use_scenario(R"({"faults": [{"call": "FT_WritePipe", "pipe": 3, "nth": 1, "accept": )" +
                     std::to_string(accept) + "}]}");
        ASSERT_EQ(list(), 1U);
        open();
        Receiver receiver;
        listen(receiver);
        restart(true);
        std::vector<uint8_t> command = read_command(kRegId);
        uint32_t transferred = 99;
        ASSERT_EQ(
            ft().FT_WritePipe(handle_, kCommandPipe, command.data(), 5, &transferred, nullptr),
            FT_OK);
        EXPECT_EQ(transferred, accept);
        // Carries on at the first byte not taken, as a host must after a short write. With accept
        // 3 the board gets three bytes, then two, and has to join them into one command; with
        // accept 0 the whole command is sent again.
        send(std::vector<uint8_t>(command.begin() + transferred, command.end()));
        EXPECT_EQ(receiver.wait_for_bytes(5), reply_frame(0x4B4C5900));
        close();
        // The trace shows two hex digits for each accepted byte, so accept 3 leaves "020000" and
        // accept 0 leaves an empty data field.
        std::string accepted = std::string("02000000f0").substr(0, 2 * accept);
        EXPECT_THAT(trace(), Contains("FT_WritePipe pipe=0x03 length=5 transferred=" +
                                      std::to_string(accept) + " data=" + accepted + " -> 0"));
    }
}

TEST_F(SimTest, FailedReadInTheCallbackLosesTheNotifiedBytes) {
    // Pipe 130 is 0x82, the reply pipe, here given in decimal.
    use_scenario(R"({"faults": [{"call": "FT_ReadPipe", "pipe": 130, "status": 4}]})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    send(read_command(kRegId));
    // Waiting for the failed read before sending the next command makes sure that the lost reply
    // is the one for the id.
    EXPECT_EQ(receiver.wait_for_reads(1), std::vector<FT_STATUS>{FT_IO_ERROR});
    send(read_command(kRegMode));
    EXPECT_EQ(receiver.wait_for_bytes(5), reply_frame(1));
    close();
    // Looks at everything received once the board is closed, so the lost five bytes turning up
    // late would fail the test too.
    EXPECT_EQ(receiver.bytes(), reply_frame(1));
    EXPECT_THAT(trace(), Contains("FT_ReadPipe pipe=0x82 length=5 transferred=0 -> 4"));
}

}  // namespace
}  // namespace sim_test
