// Tests of devices that come and go on their scenario's windows, timed from the first listing of
// the process: the list, opening, the handles of a device that left and the board that comes back.
// Each test needs a process of its own, since such a scenario lasts as long as the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kPatience = std::chrono::seconds(20);

int64_t micros(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

class Plugging : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(tests_started(), 1) << "needs a process of its own: run it alone, as ctest does";
    }

    // The process's first listing, which starts the clock of the devices' windows.
    uint32_t first_list() {
        before_ = Clock::now();
        uint32_t count = list();
        listed_ = Clock::now();
        return count;
    }

    // Returns once `ms` have surely passed since the first listing.
    void sleep_past(int ms) { std::this_thread::sleep_until(listed_ + milliseconds(ms)); }

    // What FT_GetDeviceInfoList copies, at most `most` entries.
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(uint32_t most = 8) {
        std::vector<FT_DEVICE_LIST_INFO_NODE> all(most);
        uint32_t count = most;
        EXPECT_EQ(ft().FT_GetDeviceInfoList(all.data(), &count), FT_OK);
        all.resize(count);
        return all;
    }

    // Each entry as "<serial>@<location>", with " opened" when flagged so.
    std::vector<std::string> entries() {
        std::vector<std::string> texts;
        for (const FT_DEVICE_LIST_INFO_NODE& node : nodes()) {
            std::string serial(node.SerialNumber,
                               std::find(node.SerialNumber, node.SerialNumber + 16, '\0'));
            texts.push_back(serial + "@" + std::to_string(node.LocId) +
                            ((node.Flags & FT_FLAGS_OPENED) != 0 ? " opened" : ""));
        }
        return texts;
    }

    // The microseconds between just before the first listing and the trace line that begins with
    // `text`, or -1 when there is none.
    int64_t traced_after_start(const std::string& text, size_t occurrence = 1) {
        std::ifstream file(path("trace.txt"));
        for (std::string line; std::getline(file, line);) {
            size_t blank = line.find(' ');
            if (line.compare(blank + 1, text.size(), text) == 0 && --occurrence == 0) {
                return std::stoll(line.substr(0, blank)) - micros(before_);
            }
        }
        return -1;
    }

    Clock::time_point before_;
    Clock::time_point listed_;
};

// The lines from `first` on that carry `tag`.
std::vector<std::string> tagged_from(const std::vector<std::string>& lines,
                                     const std::string& first, const std::string& tag) {
    std::vector<std::string> found;
    auto from = std::find(lines.begin(), lines.end(), first);
    for (auto line = from; line != lines.end(); ++line) {
        if (line->find(" " + tag + " ") != std::string::npos || line->ends_with(" " + tag)) {
            found.push_back(*line);
        }
    }
    return found;
}

TEST_F(Plugging, ListsOnlyThePresentDevicesAsTheyComeAndGo) {
    // C3 is a new board in A1's socket; D4 is pulled out and plugged in again; E5 is still to
    // come when the test ends, which must hold up neither the end nor any call before it.
    use_scenario(R"({"devices": [
        {"serial": "A1", "present": [[0, 1000]]},
        {"serial": "B2"},
        {"serial": "C3", "location": 1, "present": [[1500, null]]},
        {"serial": "D4", "present": [[0, 1000], [1500, null]]},
        {"serial": "E5", "present": [[3600000, null]]}]})");
    ASSERT_EQ(first_list(), 3U);
    EXPECT_THAT(entries(), ElementsAre("A1@1", "B2@2", "D4@4"));

    sleep_past(1000);
    EXPECT_THAT(entries(), ElementsAre("A1@1", "B2@2", "D4@4")) << "the last listing's devices";
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("A1"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
              FT_DEVICE_NOT_FOUND)
        << "listed last time, but gone";
    ASSERT_EQ(list(), 1U);
    EXPECT_THAT(entries(), ElementsAre("B2@2"));

    sleep_past(1500);
    ASSERT_EQ(list(), 3U);
    EXPECT_THAT(entries(), ElementsAre("B2@2", "C3@1", "D4@4"));
    close_board(open_board("C3"));

    std::vector<std::string> listings;
    for (const std::string& line : trace()) {
        if (line.starts_with("device ") || line.starts_with("FT_CreateDeviceInfoList")) {
            listings.push_back(line);
        }
    }
    EXPECT_THAT(
        listings,
        ElementsAre("device arrived serial=A1 location=1", "device arrived serial=D4 location=4",
                    "FT_CreateDeviceInfoList count=3 -> 0", "device left serial=A1 location=1",
                    "device left serial=D4 location=4", "FT_CreateDeviceInfoList count=1 -> 0",
                    "device arrived serial=C3 location=1", "device arrived serial=D4 location=4",
                    "FT_CreateDeviceInfoList count=3 -> 0"));
    // Each traced at its moment, never before.
    EXPECT_GE(traced_after_start("device left serial=A1"), 1000000);
    EXPECT_GE(traced_after_start("device left serial=D4"), 1000000);
    EXPECT_GE(traced_after_start("device arrived serial=C3"), 1500000);
    EXPECT_GE(traced_after_start("device arrived serial=D4", 2), 1500000);
}

TEST_F(Plugging, ABoardThatLeavesEndsEveryCallOnItsHandleAndComesBackAfresh) {
    // The first reply would come after the board left.
    use_scenario(R"({"board": {"blocking_reads": true, "reply_latency_us": 1200000},
        "devices": [{"serial": "A1", "present": [[0, 1000], [1500, null]]}],
        "faults": [{"call": "FT_WritePipe", "pipe": 2, "nth": 2, "block": true}]})");
    use_flash_file("flash_%s.bin");
    ASSERT_EQ(first_list(), 1U);
    FT_HANDLE gone = open_board("A1");
    Receiver first;
    listen(first, gone);
    restart(gone, true);
    send(gone, std::vector<uint8_t>(10, 0x11), kDataPipe);
    send(gone, read_command(kRegId));
    WaitingCall write = waiting_write(gone, kDataPipe, 16);
    ASSERT_TRUE(write.waits());
    WaitingCall read = waiting_read(gone, 0x83, 8);
    ASSERT_TRUE(read.waits(2));
    EXPECT_EQ(read_file(path("flash_A1.bin")).size(), 10U);

    ASSERT_TRUE(write.ends_within(kPatience));
    ASSERT_TRUE(read.ends_within(kPatience));
    EXPECT_EQ(write.get().status, FT_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(read.get().status, FT_DEVICE_NOT_CONNECTED);

    uint8_t buffer[8] = {};
    uint32_t transferred = 0;
    auto callback = [](void*, int, void*) {};
    using Check = std::function<FT_STATUS()>;
    const std::vector<Check> calls = {
        [&] { return ft().FT_WritePipe(gone, kCommandPipe, buffer, 5, &transferred, nullptr); },
        [&] { return ft().FT_ReadPipe(gone, 0x82, buffer, 8, &transferred, nullptr); },
        [&] { return ft().FT_SetPipeTimeout(gone, 0x82, 100); },
        [&] { return ft().FT_AbortPipe(gone, kDataPipe); },
        [&] { return flush_pipe(gone, 0x82); },
        [&] { return ft().FT_SetNotificationCallback(gone, callback, nullptr); },
        [&] { return ft().FT_EnableGPIO(gone, 3, 3); },
        [&] { return ft().FT_WriteGPIO(gone, 3, 0); },
        [&] { return ft().FT_SetGPIOPull(gone, 3, 10); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i](), FT_DEVICE_NOT_CONNECTED) << "call " << i;
    }
    clear_notification_callback(gone);
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("A1"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(list(), 0U);

    // Plugged in again, it is a board just powered up, on a handle of its own.
    sleep_past(1500);
    ASSERT_EQ(list(), 1U);
    FT_HANDLE back = open_board("A1");
    EXPECT_NE(back, gone);
    Receiver second;
    listen(second, back);
    send(back, {1, 2, 3}, kDataPipe);
    restart(back, true);
    const std::vector<uint8_t> image{4, 5, 6, 7, 8, 9};
    send(back, image, kDataPipe);
    EXPECT_EQ(read_register(second, kRegMode), 1U);
    EXPECT_EQ(second.bytes(), reply_frame(1)) << "nothing of the board before";
    EXPECT_EQ(read_file(path("flash_A1.bin")), image);

    EXPECT_EQ(ft().FT_SetPipeTimeout(gone, 0x82, 0), FT_DEVICE_NOT_CONNECTED);
    close_board(gone);
    EXPECT_EQ(ft().FT_Close(gone), FT_INVALID_HANDLE);
    EXPECT_EQ(first.calls(), 0U) << "the reply due after it left was announced";
    close_board(back);

    std::vector<std::string> lines = trace();
    EXPECT_THAT(lines, Contains("FT_Create serial=A1 flags=1 handle=2 location=1 -> 0"));
    std::vector<std::string> after =
        tagged_from(lines, "device left serial=A1 location=1", "handle=1");
    ASSERT_FALSE(after.empty()) << "no line after the board left";
    EXPECT_EQ(after.back(), "FT_Close handle=1 -> 0");
    after.pop_back();
    EXPECT_THAT(after, ::testing::Each(EndsWith(" -> 30")));
    EXPECT_THAT(after, Contains("FT_WritePipe pipe=0x02 length=16 transferred=0 handle=1 -> 30"));
    EXPECT_THAT(after, Contains("FT_ReadPipe pipe=0x83 length=8 transferred=0 handle=1 -> 30"));
    EXPECT_THAT(after, Contains("FT_ClearNotificationCallback handle=1 -> 30"));
    EXPECT_THAT(after, Not(Contains(StartsWith("notify "))));
    EXPECT_THAT(tagged_from(lines, "device arrived serial=A1 location=1", "handle=2"),
                ::testing::IsSupersetOf({"board data_ignored bytes=3 handle=2",
                                         "board start bootloader boot=1 handle=2"}));
    EXPECT_GE(traced_after_start("device left serial=A1"), 1000000);
}

TEST_F(Plugging, DuplicateSerialsOpenInScenarioOrderAndLeaveAlone) {
    use_scenario(R"({"devices": [{"serial": "X1", "location": 10, "present": [[0, 1000]]},
                                 {"serial": "X1", "location": 20}]})");
    ASSERT_EQ(first_list(), 2U);
    EXPECT_THAT(entries(), ElementsAre("X1@10", "X1@20"));
    FT_HANDLE first = open_board("X1");
    FT_HANDLE second = open_board("X1");
    FT_HANDLE third = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("X1"), FT_OPEN_BY_SERIAL_NUMBER, &third),
              FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(list(), 2U);
    EXPECT_THAT(entries(), ElementsAre("@10 opened", "@20 opened"));
    std::vector<FT_DEVICE_LIST_INFO_NODE> listed = nodes();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].ftHandle, first);
    EXPECT_EQ(listed[1].ftHandle, second);
    Receiver receiver;
    listen(receiver, second);
    restart(second, true);
    EXPECT_EQ(read_register(receiver, kRegId), 0x4B4C5900U);

    sleep_past(1000);
    EXPECT_EQ(ft().FT_SetPipeTimeout(first, 0x82, 0), FT_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(read_register(receiver, kRegMode), 1U) << "the other board goes on";
    close_board(first);
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("X1"), FT_OPEN_BY_SERIAL_NUMBER, &third),
              FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(list(), 1U);
    EXPECT_THAT(entries(), ElementsAre("@20 opened"));
    close_board(second);

    std::vector<std::string> lines = tagged_trace();
    EXPECT_THAT(lines, Contains("FT_Create serial=X1 flags=1 handle=1 location=10 -> 0"));
    EXPECT_THAT(lines, Contains("FT_Create serial=X1 flags=1 handle=2 location=20 -> 0"));
    EXPECT_THAT(lines, Contains("FT_SetPipeTimeout pipe=0x82 ms=0 handle=1 dev=X1 -> 30"));
    EXPECT_THAT(tagged_from(lines, "device left serial=X1 location=10", "dev=X1"),
                Contains("board read reg=0xf0000001 value=0x00000001 handle=2 dev=X1"));
}

TEST_F(Plugging, AFaultPullsABoardOutAtItsNthCallWhateverTheTime) {
    // B2 stays: the pull-out is A1's alone, and makes the scenario one that lasts the process.
    use_scenario(R"({"board": {"blocking_reads": true},
        "devices": [{"serial": "A1"}, {"serial": "B2"}],
        "faults": [{"call": "FT_WritePipe", "serial": "A1", "pipe": 2, "nth": 2, "leave": true}]})");
    ASSERT_EQ(first_list(), 2U);
    FT_HANDLE pulled = open_board("A1");
    FT_HANDLE other = open_board("B2");
    restart(pulled, true);
    WaitingCall read = waiting_read(pulled, 0x83, 8);
    ASSERT_TRUE(read.waits());
    send(pulled, std::vector<uint8_t>(8, 0x11), kDataPipe);
    uint8_t chunk[8] = {};
    uint32_t transferred = 99;
    EXPECT_EQ(ft().FT_WritePipe(pulled, kDataPipe, chunk, 8, &transferred, nullptr),
              FT_DEVICE_NOT_CONNECTED)
        << "the write it leaves at";
    EXPECT_EQ(transferred, 0U);
    ASSERT_TRUE(read.ends_within(kPatience));
    EXPECT_EQ(read.get().status, FT_DEVICE_NOT_CONNECTED) << "the waiting call ends at once";
    EXPECT_EQ(ft().FT_WriteGPIO(pulled, 3, 0), FT_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(ft().FT_SetPipeTimeout(other, 0x82, 0), FT_OK) << "the other board stays";

    ASSERT_EQ(list(), 1U);
    EXPECT_THAT(entries(), ElementsAre("@2 opened"));
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("A1"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
              FT_DEVICE_NOT_FOUND);
    close_board(pulled);
    close_board(other);

    const std::vector<std::string> lines = trace();
    auto left = std::find(lines.begin(), lines.end(), "device left serial=A1 location=1");
    ASSERT_NE(left, lines.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *left), 1) << "it leaves once";
    EXPECT_THAT(std::vector<std::string>(lines.begin(), left),
                Contains("FT_WritePipe pipe=0x02 length=8 transferred=8 handle=1 -> 0"));
    // The read, woken on its own thread, may come before or after the write it was ended by.
    EXPECT_THAT(tagged_from(lines, *left, "handle=1"),
                UnorderedElementsAre("FT_ReadPipe pipe=0x83 length=8 transferred=0 handle=1 -> 30",
                                     "FT_WritePipe pipe=0x02 length=8 transferred=0 handle=1 -> 30",
                                     "FT_WriteGPIO mask=3 levels=0 handle=1 -> 30",
                                     "FT_Close handle=1 -> 0"));
}

TEST_F(Plugging, WindowsMayFollowTheRunRatherThanTheClock) {
    // A1 is pulled out as its handle is closed and put back 300 ms later, until its next close;
    // B2 takes its socket 200 ms after that; C3 is plugged in once the test makes a file.
    // Forward slashes, which need no escape in JSON and which Windows takes too.
    const std::string plug = path("plug_C3").generic_string();
    use_scenario(R"({"devices": [
        {"serial": "A1", "present": [[0, "closed"], [300, "closed"]]},
        {"serial": "B2", "location": 1, "after": "A1", "present": [[200, null]]},
        {"serial": "C3", "after_file": ")" +
                 plug + R"("}]})");
    ASSERT_EQ(first_list(), 1U);
    EXPECT_THAT(entries(), ElementsAre("A1@1"));
    sleep_past(400);
    ASSERT_EQ(list(), 1U) << "the clock alone changes nothing";
    close_board(open_board("A1"));
    ASSERT_EQ(list(), 0U) << "pulled out as its handle was closed";
    // Waits for what the run scheduled, as a station lists until it sees a board.
    const auto listed = [this](const std::vector<std::string>& wanted) {
        const auto give_up = Clock::now() + kPatience;
        while (Clock::now() < give_up) {
            list();
            if (entries() == wanted) {
                return true;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(listed({"A1@1"})) << "put back";
    close_board(open_board("A1"));
    ASSERT_TRUE(listed({"B2@1"})) << "its successor in the socket";
    std::ofstream(plug) << "";
    ASSERT_TRUE(listed({"B2@1", "C3@3"})) << "plugged in once the file is there";
    close_board(open_board("B2"));  // which also writes out the trace

    const std::vector<std::string> lines = trace();
    std::vector<std::string> devices;
    for (const std::string& line : lines) {
        if (line.starts_with("device ") || line.starts_with("FT_Close")) {
            devices.push_back(line);
        }
    }
    EXPECT_THAT(
        devices,
        ElementsAre("device arrived serial=A1 location=1", "FT_Close handle=1 -> 0",
                    "device left serial=A1 location=1", "device arrived serial=A1 location=1",
                    "FT_Close handle=2 -> 0", "device left serial=A1 location=1",
                    "device arrived serial=B2 location=1", "device arrived serial=C3 location=3",
                    "FT_Close handle=3 -> 0"));
    // Each counted from the departure it follows, never sooner.
    EXPECT_GE(traced_after_start("device arrived serial=A1", 2) -
                  traced_after_start("device left serial=A1", 1),
              300000);
    EXPECT_GE(traced_after_start("device arrived serial=B2") -
                  traced_after_start("device left serial=A1", 2),
              200000);
}

TEST_F(Plugging, AScenarioWhoseDevicesComeAndGoIsReadOnlyOnce) {
    use_scenario(R"({"devices": [{"serial": "A1", "present": [[0, null]]}]})");
    ASSERT_EQ(first_list(), 1U);
    use_scenario(R"({"devices": [{"serial": "Z9"}, {"serial": "Y8"}]})");
    use_flash_file("flash_%s.bin");
    ASSERT_EQ(list(), 1U) << "no handle is open, yet the scenario stays";
    EXPECT_THAT(entries(), ElementsAre("A1@1"));
    FT_HANDLE handle = open_board("A1");
    restart(handle, true);
    send(handle, {1, 2, 3}, kDataPipe);
    close_board(handle);
    EXPECT_FALSE(std::filesystem::exists(path("flash_A1.bin"))) << "nor the flash file's name";
}

TEST_F(Plugging, AListingMayLeaveOutABoardThatStaysPluggedIn) {
    use_scenario(R"({"devices": [{"serial": "A1", "unlisted": [[400, 700]], "present": [[0, null]]},
                                 {"serial": "B2"}]})");
    ASSERT_EQ(first_list(), 2U);
    FT_HANDLE handle = open_board("A1");
    Receiver receiver;
    listen(receiver, handle);
    restart(handle, true);
    sleep_past(400);
    ASSERT_EQ(list(), 1U);
    EXPECT_THAT(entries(), ElementsAre("B2@2"));
    EXPECT_EQ(read_register(receiver, kRegMode), 1U) << "its handle goes on";
    sleep_past(700);
    ASSERT_EQ(list(), 2U);
    EXPECT_THAT(entries(), ElementsAre("@1 opened", "B2@2"));
    close_board(handle);
    EXPECT_THAT(trace(), Not(Contains(StartsWith("device left"))));
}

TEST_F(Plugging, AFaultMayLeaveABoardOutOfTheNextListingsAtACallOfItsRun) {
    // Counted in listings from a call, not in time, so that it lands where the test means it to.
    use_scenario(R"({"devices": [{"serial": "A1"}, {"serial": "B2"}],
        "faults": [{"call": "FT_WritePipe", "serial": "A1", "pipe": 2, "nth": 2, "unlist": 2}]})");
    ASSERT_EQ(first_list(), 2U);
    FT_HANDLE handle = open_board("A1");
    restart(handle, true);
    send(handle, std::vector<uint8_t>(8, 0x11), kDataPipe);
    ASSERT_EQ(list(), 2U) << "not before the call";
    send(handle, std::vector<uint8_t>(8, 0x22), kDataPipe);
    for (int listing = 1; listing <= 2; ++listing) {
        SCOPED_TRACE(listing);
        ASSERT_EQ(list(), 1U);
        EXPECT_THAT(entries(), ElementsAre("B2@2"));
    }
    ASSERT_EQ(list(), 2U) << "listed again after the two";
    send(handle, std::vector<uint8_t>(8, 0x33), kDataPipe);
    EXPECT_EQ(list(), 2U) << "the fault fires once";
    close_board(handle);
    const std::vector<std::string> lines = trace();
    EXPECT_THAT(lines, Contains("FT_WritePipe pipe=0x02 length=8 transferred=8 -> 0"))
        << "the call itself goes through";
    EXPECT_THAT(lines, Not(Contains(StartsWith("device left"))));
}

// How many files the process holds open, where the system can tell; -1 elsewhere.
int open_descriptors() {
#ifdef _WIN32
    return -1;
#else
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
#endif
}

// A station sees thousands of boards in one process; each board's flash file is open only while
// the board's bytes are written to it.
TEST_F(Plugging, ABoardsFlashFileIsNotHeldOpenBetweenItsWrites) {
    constexpr int BOARDS = 40;
    std::string devices;
    for (int i = 1; i <= BOARDS; ++i) {
        devices += std::string(i > 1 ? ", " : "") + R"({"serial": "B)" + std::to_string(i) +
                   R"(", "present": [[0, null]]})";
    }
    use_scenario(R"({"devices": [)" + devices + "]}");
    use_flash_file("flash_%s.bin");
    ASSERT_EQ(first_list(), static_cast<uint32_t>(BOARDS));
    const int before = open_descriptors();
    for (int i = 1; i <= BOARDS; ++i) {
        const std::string serial = "B" + std::to_string(i);
        FT_HANDLE handle = open_board(serial.c_str());
        restart(handle, true);
        send(handle, {1, 2, 3, 4}, kDataPipe);
        send(handle, {5, 6}, kDataPipe);
        const std::filesystem::path flash = path("flash_" + serial + ".bin");
        EXPECT_EQ(read_file(flash), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6})) << serial;
        // Removable while its board is open, even where a file held open is not.
        std::error_code error;
        EXPECT_TRUE(std::filesystem::remove(flash, error)) << serial << ": " << error.message();
        close_board(handle);
    }
    if (before >= 0) {
        EXPECT_EQ(open_descriptors(), before);
    }
}

// A station's simulation sees thousands of boards: one that left and whose handle was closed,
// whether its window ended at its close or it was pulled out during a call, leaves no record; one
// still plugged in keeps its file, which a second open goes on writing.
TEST_F(Plugging, ABoardThatLeftAndWasClosedLeavesNothingBehind) {
    constexpr int BOARDS = 40;
    std::string devices = R"({"serial": "K1", "present": [[0, null]]}, {"serial": "P1"})";
    for (int i = 1; i <= BOARDS; ++i) {
        devices += R"(, {"serial": "C)" + std::to_string(i) + R"(", "present": [[0, "closed"]]})";
    }
    use_scenario(R"({"devices": [)" + devices + R"(],
        "faults": [{"call": "FT_WritePipe", "serial": "P1", "pipe": 2, "nth": 2, "leave": true}]})");
    use_flash_file("flash_%s.bin");
    ASSERT_EQ(first_list(), static_cast<uint32_t>(BOARDS + 2));
    uint32_t kept = 0;
    for (int i = 1; i <= BOARDS; ++i) {
        FT_HANDLE handle = open_board(("C" + std::to_string(i)).c_str());
        restart(handle, true);
        send(handle, {1, 2, 3, 4}, kDataPipe);
        close_board(handle);
    }
    ASSERT_EQ(kept_boards(&kept), FT_OK);
    EXPECT_EQ(kept, 0U) << "of the boards whose window ended at their close";

    FT_HANDLE pulled = open_board("P1");
    restart(pulled, true);
    send(pulled, {1, 2, 3, 4}, kDataPipe);
    uint8_t more[4] = {5, 6, 7, 8};
    uint32_t transferred = 0;
    EXPECT_EQ(ft().FT_WritePipe(pulled, kDataPipe, more, 4, &transferred, nullptr),
              FT_DEVICE_NOT_CONNECTED);
    close_board(pulled);
    ASSERT_EQ(kept_boards(&kept), FT_OK);
    EXPECT_EQ(kept, 0U) << "of the board pulled out";

    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{1, 2, 3, 4}, {5, 6}}) {
        FT_HANDLE handle = open_board("K1");
        restart(handle, true);
        send(handle, bytes, kDataPipe);
        close_board(handle);
    }
    EXPECT_EQ(read_file(path("flash_K1.bin")), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(kept_boards(&kept), FT_OK);
    EXPECT_EQ(kept, 1U) << "of the board still plugged in";
}

}  // namespace
}  // namespace sim_test
