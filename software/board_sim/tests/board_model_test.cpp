// Tests of the board behind the bridge: restart and boot select, register reads and writes,
// and what happens to replies on reset and on abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;
using ::testing::Each;

// GPIO 1 low holds the board in reset, and its rise starts the board. The level of GPIO 0 at that
// moment picks the image: high for the bootloader, low for the working image.
TEST_F(SimTest, GpioLevelsRestartTheBoardIntoWhatGpio0Selects) {
    using Step = std::function<FT_STATUS(FT_HANDLE)>;
    // A bit set in both `mask` and `direction` makes that pin an output; a bit set only in `mask`
    // makes it an input.
    auto enable = [](uint32_t mask, uint32_t direction) {
        return Step([=](FT_HANDLE h) { return ft().FT_EnableGPIO(h, mask, direction); });
    };
    auto write = [](uint32_t mask, uint32_t levels) {
        return Step([=](FT_HANDLE h) { return ft().FT_WriteGPIO(h, mask, levels); });
    };
    // Each pin has a two-bit code, GPIO 0 in the low bits: code 0 pulls down and code 2 pulls up.
    // So 2 is GPIO 0 up with GPIO 1 down, and 10 (binary 1010) is both up.
    auto pull = [](uint32_t mask, uint32_t codes) {
        return Step([=](FT_HANDLE h) { return ft().FT_SetGPIOPull(h, mask, codes); });
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> events;
    };
    // In the refused case, pull(3, 1) gives GPIO 0 the bad code 1 and GPIO 1 the code 0. Had the
    // valid half been applied, GPIO 1 would fall and the trace would show a reset, so the empty
    // event list proves that the call is refused whole.
    const std::vector<Case> cases = {
        {"driven into the bootloader",
         {enable(3, 3), write(3, 1), write(3, 3)},
         {"board reset", "board start bootloader boot=1"}},
        {"driven into the working image",
         {enable(3, 3), write(3, 0), write(3, 2)},
         {"board reset", "board start working_image"}},
        {"pulled into the bootloader",
         {pull(3, 2), pull(3, 10)},
         {"board reset", "board start bootloader boot=1"}},
        {"released to its pull-up",
         {enable(2, 2), enable(2, 0)},
         {"board reset", "board start working_image"}},
        {"latched levels of inputs do nothing", {write(3, 0), write(3, 1)}, {}},
        {"held in reset twice counts one falling edge",
         {enable(3, 3), write(3, 0), write(3, 1), write(3, 3), write(3, 1), write(3, 3)},
         {"board reset", "board start bootloader boot=1", "board reset",
          "board start bootloader boot=2"}},
        {"a refused call changes nothing", {pull(3, 1), pull(3, 3 << 2)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(list(), 1U);
        open();
        for (const Step& step : c.steps) {
            // The status is left unchecked because the refused case expects its calls to fail; the
            // events alone decide.
            step(handle_);
        }
        close();
        EXPECT_EQ(board_events(), c.events);
    }
}

TEST_F(SimTest, BootloaderAnswersRegisterReadsFromItsBootEntry) {
    // Each bootloader start takes the next entry. The decimal id 858993459 is 0x33333333, and the
    // version -2 is read back as its 32-bit pattern 0xFFFFFFFE.
    use_scenario(R"({"board": {"reply_pipe": "0x83", "boots": [
        {"id": "0x11111111", "banner": "aa55", "mode": 7},
        {"answers": false},
        {"id": 858993459, "version": -2}]}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);

    send(read_command(kRegId));  // the working image ignores it
    restart(true);
    EXPECT_EQ(receiver.wait_for_bytes(2), (std::vector<uint8_t>{0xAA, 0x55})) << "the banner";
    EXPECT_EQ(read_register(receiver, kRegId), 0x11111111U);
    EXPECT_EQ(read_register(receiver, kRegMode), 7U);
    send(write_command(kRegImageSize, 0x12345));
    EXPECT_EQ(read_register(receiver, kRegImageSize), 0x12345U);
    // A register that no entry sets and no command wrote reads as 0 and still gets a reply.
    EXPECT_EQ(read_register(receiver, 0x00000042), 0U);
    restart(true);
    // There is no reply to wait for here; the comparison of all received bytes at the end shows
    // that none came.
    send(read_command(kRegId));  // boot 2 does not answer
    restart(true);
    EXPECT_EQ(read_register(receiver, kRegVersion), 0xFFFFFFFEU);
    EXPECT_EQ(read_register(receiver, kRegImageSize), 0U) << "a restart forgets the image size";
    restart(true);
    EXPECT_EQ(read_register(receiver, kRegId), 0x33333333U) << "the last entry repeats";
    close();

    // Nothing came from the working image or from the silent boot, and all came on 0x83.
    EXPECT_EQ(receiver.bytes(), concat({{0xAA, 0x55},
                                        reply_frame(0x11111111),
                                        reply_frame(7),
                                        reply_frame(0x12345),
                                        reply_frame(0),
                                        reply_frame(0xFFFFFFFE),
                                        reply_frame(0),
                                        reply_frame(0x33333333)}));
    EXPECT_THAT(receiver.notified_pipes(), Each(0x83));
    std::vector<std::string> lines = trace();
    // The command is the byte 02 and then the register, lowest byte first: 00 00 00 f0 is
    // 0xF0000000, the register in the board's own line below.
    EXPECT_THAT(lines,
                Contains("FT_WritePipe pipe=0x03 length=5 transferred=5 data=02000000f0 -> 0"));
    EXPECT_THAT(lines, Contains("FT_SetNotificationCallback -> 0"));
    EXPECT_THAT(lines, Contains("board read reg=0xf0000000 value=0x11111111"));
    EXPECT_THAT(lines, Contains("board write reg=0x00000000 value=0x00012345"));
    EXPECT_THAT(lines, Contains("board start bootloader boot=4"));
    EXPECT_THAT(lines, Contains("FT_ReadPipe pipe=0x83 length=5 transferred=5 -> 0"));
}

TEST_F(SimTest, ABootAnswersOnlyItsFirstReadsUntilTheNextRestart) {
    use_scenario(R"({"board": {"boots": [{"answered_reads": 2}]}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    EXPECT_EQ(read_register(receiver, kRegId), 0x4B4C5900U);
    EXPECT_EQ(read_register(receiver, kRegMode), 1U);
    send(read_command(kRegVersion));
    // Two replies of 5 bytes have arrived, so an 11th byte could only come from a third one.
    EXPECT_FALSE(receiver.received_within(11, std::chrono::milliseconds(200))) << "the third read";
    restart(true);
    EXPECT_EQ(read_register(receiver, kRegVersion), 3U) << "a restart answers again";
    close();
    EXPECT_EQ(receiver.bytes(), concat({reply_frame(0x4B4C5900), reply_frame(1), reply_frame(3)}));
}

TEST_F(SimTest, StrayCommandBytesAreDroppedOneByOne) {
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    // Neither stray byte starts a command. Each must be dropped alone: if 0x55 took the four bytes
    // after it along, as a full command would, the start of the real read would be lost.
    send(concat({{0x55, 0x00}, read_command(kRegMode)}));
    EXPECT_EQ(receiver.wait_for_bytes(5), reply_frame(1));
    close();
    std::vector<std::string> events = board_events();
    EXPECT_THAT(events, Contains("board bad_command byte=0x55"));
    EXPECT_THAT(events, Contains("board bad_command byte=0x00"));
}

TEST_F(SimTest, QueuedRepliesWaitForACallbackUnlessAbortedOrFlushed) {
    // Runs the same steps for abort and flush, which must both discard a reply that is already
    // queued.
    for (auto clear : {ft().FT_AbortPipe, flush_pipe}) {
        ASSERT_EQ(list(), 1U);
        open();
        restart(true);
        // Without a callback a reply is still readable directly, and never blocks when absent.
        send(read_command(kRegId));
        std::vector<uint8_t> buffer(16);
        uint32_t transferred = 0;
        ASSERT_EQ(ft().FT_ReadPipe(handle_, 0x82, buffer.data(), 16, &transferred, nullptr), FT_OK);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + transferred),
                  reply_frame(0x4B4C5900));
        // The board here is not set to blocking reads, so an empty pipe gives FT_OK with 0 bytes
        // instead of a wait.
        ASSERT_EQ(ft().FT_ReadPipe(handle_, 0x82, buffer.data(), 16, &transferred, nullptr), FT_OK);
        EXPECT_EQ(transferred, 0U);

        // This reply is left unread on purpose. If the clearing call missed it, the callback set
        // later would deliver it ahead of the reply to the second read.
        send(read_command(kRegId));
        ASSERT_EQ(clear(handle_, 0x82), FT_OK);
        send(read_command(kRegMode));
        Receiver receiver;
        listen(receiver);
        EXPECT_EQ(receiver.wait_for_bytes(5), reply_frame(1));
        close();
        EXPECT_EQ(receiver.bytes(), reply_frame(1));
    }
}

TEST_F(SimTest, ResetDropsScheduledRepliesAndThePartialFrame) {
    // Long enough that the first reply is still scheduled when the test resets the board.
    use_scenario(R"({"board": {"reply_latency_us": 1000000, "boots": [{"id": 1}, {"id": 2}]}})");
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    send(read_command(kRegId));
    // Three bytes of a five-byte read command. If they survived the restart, the next command's
    // first two bytes would complete them as a read of register 0x00020000, and its last three
    // would be left over as strays.
    send({0x02, 0x00, 0x00});
    restart(true);
    // Boot 2 has the id 2, so a reply of 1 would be the one scheduled before the restart.
    EXPECT_EQ(read_register(receiver, kRegId), 2U);
    close();
    EXPECT_EQ(receiver.bytes(), reply_frame(2));
}

}  // namespace
}  // namespace sim_test
