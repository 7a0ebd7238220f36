// Tests of image programming: chunks, flow control against READY, BUSY and the flash file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Uploads images to the simulated board and checks the outcome in its trace events and in the
// flash file. Both tests restart into the bootloader, write the image size and set the start bit
// before the image goes to the data pipe. One sends on while the board is busy, the other polls
// the control register before each chunk. Events are compared after close(), because the trace is
// flushed there.
constexpr uint32_t kReady = 0x10;
constexpr uint32_t kBusy = 0x01;

// Since 7 * 256 is a multiple of 256, i * 7 alone would repeat every 256 bytes. Adding i / 256
// tells the blocks apart: byte 0 is 0 and byte 4096 is 16, so swapped chunks show up.
std::vector<uint8_t> image(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// Takes the half-open range [from, to), which must lie within `bytes`.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Polls CONTROL as a host would until (value & mask) == want, for a generous while at most.
bool poll_control(uint32_t mask, uint32_t want, const std::function<uint32_t()>& read_control) {
    // The limit is checked between reads only, so a read that waits for its reply can run past it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if ((read_control() & mask) == want) {
            return true;
        }
    }
    return false;
}

TEST_F(SimTest, ChunkSentBeforeReadyIsAViolation) {
    // The board stays not ready far longer than the test runs.
    use_scenario(R"({"board": {"programming_time_us": 600000000}})");
    use_flash_file();
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    const std::vector<uint8_t> data = image(8192);
    send(slice(data, 0, 10), kDataPipe);  // the working image takes no data
    restart(true);
    send(write_command(kRegImageSize, 8192));
    send(write_command(kRegControl, 1));
    // 3000 and 1096 bytes make one chunk of 4096, hence the single chunk event expected below.
    send(slice(data, 0, 3000), kDataPipe);
    send(slice(data, 3000, 4096), kDataPipe);
    EXPECT_EQ(read_register(receiver, kRegControl), kBusy);
    send(slice(data, 4096, 8192), kDataPipe);
    close();

    EXPECT_THAT(
        board_events(),
        ElementsAre("board data_ignored bytes=10", "board reset", "board start bootloader boot=1",
                    "board write reg=0x00000000 value=0x00002000",
                    "board write reg=0x00000001 value=0x00000001",
                    "board chunk bytes=4096 received=4096 ready_after_us=600000000",
                    "board read reg=0x00000001 value=0x00000001",
                    "board chunk bytes=4096 received=8192 ready_after_us=600000000",
                    "board violation bytes=4096"));
    // The early chunk is reported as a violation but still stored, while the 10 bytes sent before
    // the restart are absent.
    EXPECT_EQ(read_file(path("flash.bin")), data);
}

TEST_F(SimTest, HostThatWaitsForReadyProgramsTheWholeImage) {
    // generic_string() writes the path with forward slashes, as a backslash would start an escape
    // in JSON.
    use_scenario(R"({"board": {"programming_time_us": 2000, "finishing_time_us": 5000,
        "grow_file": {"path": ")" +
                 path("image.bin").generic_string() + R"(", "bytes": 4096}}})");
    use_flash_file();
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    // 8292 bytes make two full chunks and a short last one of 100.
    const std::vector<uint8_t> data = image(4096 * 2 + 100);
    send(write_command(kRegControl, 2));
    send(write_command(kRegImageSize, static_cast<uint32_t>(data.size())));
    send(write_command(kRegControl, 1));
    auto control = [&] { return read_register(receiver, kRegControl); };
    for (size_t offset = 0; offset < data.size(); offset += 4096) {
        ASSERT_TRUE(poll_control(kReady, kReady, control));
        // Two writes for one chunk: the board counts bytes, not writes.
        size_t end = std::min(offset + 4096, data.size());
        // For the last chunk, offset 8192 and end 8292 give middle 8242, so two writes of 50
        // bytes.
        size_t middle = offset + (end - offset) / 2;
        send(slice(data, offset, middle), kDataPipe);
        send(slice(data, middle, end), kDataPipe);
    }
    ASSERT_TRUE(poll_control(kBusy, 0, control));
    EXPECT_EQ(read_register(receiver, kRegControl), kReady);
    // Data after the finished image is logged as an overrun and still appended to the flash file.
    send(std::vector<uint8_t>(10, 0xEE), kDataPipe);
    close();

    std::vector<std::string> events = board_events();
    EXPECT_THAT(events, Not(Contains(::testing::StartsWith("board violation"))));
    EXPECT_THAT(events, Contains("board chunk bytes=4096 received=4096 ready_after_us=2000"));
    EXPECT_THAT(events, Contains("board chunk bytes=4096 received=8192 ready_after_us=2000"));
    EXPECT_THAT(events, Contains("board chunk bytes=100 received=8292 ready_after_us=2000"));
    // Counted rather than searched for, so that finishing twice fails too.
    EXPECT_EQ(std::count(events.begin(), events.end(), "board finished"), 1);
    EXPECT_THAT(events, Contains("board grow bytes=4096"));
    EXPECT_EQ(events.back(), "board overrun bytes=10");
    EXPECT_EQ(read_file(path("flash.bin")), concat({data, std::vector<uint8_t>(10, 0xEE)}));
    EXPECT_EQ(read_file(path("image.bin")), std::vector<uint8_t>(4096, 0x5A));
}

}  // namespace
}  // namespace sim_test
