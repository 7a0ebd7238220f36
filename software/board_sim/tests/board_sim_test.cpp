// Tests of listing, opening, argument checks and scenario loading, through the programmer's loader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Takes exactly `size` bytes, zeros included, because a text that fills its field has no
// terminator to stop at.
std::string field(const char* bytes, size_t size) {
    return std::string(bytes, size);
}

// `text` must not be longer than `size`: the subtraction is unsigned and would wrap to a huge
// count.
std::string padded(const std::string& text, size_t size) {
    return text + std::string(size - text.size(), '\0');
}

// With no scenario set, one board with the default serial and description is listed, free to open.
TEST_F(SimTest, ListsTheDefaultBoardWithoutAScenario) {
    ASSERT_EQ(list(), 1U);
    std::array<FT_DEVICE_LIST_INFO_NODE, 2> nodes{};
    // On entry the count is the room in the array, on return the number of entries filled in: 2
    // goes in and 1 comes out.
    uint32_t count = 2;
    ASSERT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    ASSERT_EQ(count, 1U);
    EXPECT_EQ(nodes[0].Flags, 0U);
    EXPECT_EQ(field(nodes[0].SerialNumber, 16), padded("VK000001", 16));
    EXPECT_EQ(field(nodes[0].Description, 32), padded("Vornelikon FT600 USB board", 32));
    EXPECT_EQ(nodes[0].ftHandle, nullptr);
}

// Checks the entries at the limits of their fields, the marks of a device that is open elsewhere,
// the caller's array bound, and then the same list once this process holds two of the devices.
TEST_F(SimTest, ListsEachDeviceAsConfigured) {
    // The first serial has exactly 16 characters and fills its field, and the first description is
    // cut at 32. The last location is given as a hex string and uses all 32 bits.
    use_scenario(R"({"devices": [
        {"serial": "VK00000000000016", "description": "A description longer than thirty-two chars"},
        {"serial": "VK000002", "opened": true, "location": 7},
        {"serial": "VK000003", "description": "Kept", "opened": true, "keep_strings": true},
        {"serial": "VK000004", "keep_strings": true, "location": "0xffffffff"}]})");
    ASSERT_EQ(list(), 4U);

    std::array<FT_DEVICE_LIST_INFO_NODE, 5> nodes{};
    // Fills the array with a pattern, so that an entry the call leaves alone still reads
    // 0x7E7E7E7E and a stray write shows.
    std::memset(nodes.data(), 0x7E, sizeof nodes);
    uint32_t count = 5;
    ASSERT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    ASSERT_EQ(count, 4U);
    EXPECT_EQ(field(nodes[0].SerialNumber, 16), "VK00000000000016");
    EXPECT_EQ(field(nodes[0].Description, 32), "A description longer than thirty");
    EXPECT_EQ(nodes[0].Flags, 0U);
    EXPECT_EQ(nodes[1].Flags, FT_FLAGS_OPENED);
    // A device held by another program loses its strings in the list, so it cannot be told by its
    // serial; `keep_strings` on the next device turns that off.
    EXPECT_EQ(field(nodes[1].SerialNumber, 16), std::string(16, '\0'));
    EXPECT_EQ(field(nodes[1].Description, 32), std::string(32, '\0'));
    EXPECT_EQ(nodes[2].Flags, FT_FLAGS_OPENED);
    EXPECT_EQ(field(nodes[2].SerialNumber, 16), padded("VK000003", 16));
    EXPECT_EQ(field(nodes[2].Description, 32), padded("Kept", 32));
    // The location is the device's place in the list, counted from 1, unless it has its own.
    EXPECT_EQ(nodes[0].LocId, 1U);
    EXPECT_EQ(nodes[1].LocId, 7U);
    EXPECT_EQ(nodes[2].LocId, 3U);
    EXPECT_EQ(nodes[3].LocId, 0xFFFFFFFFU);
    EXPECT_EQ(nodes[4].Flags, 0x7E7E7E7EU) << "wrote past the entries listed";

    // The caller's count limits what is copied.
    std::memset(nodes.data(), 0x7E, sizeof nodes);
    // With room for one entry and four devices listed, only the first may be written, and the
    // second must keep its pattern.
    count = 1;
    ASSERT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(nodes[1].Flags, 0x7E7E7E7EU);

    // A device this process opened shows as opened, with its handle and, unless kept, without its
    // strings; listing keeps it open.
    open("VK00000000000016");
    FT_HANDLE kept = open_board("VK000004");
    // Lists again so that the entries are taken with both devices open. The count must still be 4,
    // as an open device stays in the list.
    ASSERT_EQ(list(), 4U);
    count = 4;
    ASSERT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    EXPECT_EQ(nodes[0].Flags, FT_FLAGS_OPENED);
    EXPECT_EQ(nodes[0].ftHandle, handle_);
    EXPECT_EQ(field(nodes[0].SerialNumber, 16), std::string(16, '\0'));
    EXPECT_EQ(field(nodes[0].Description, 32), std::string(32, '\0'));
    EXPECT_EQ(nodes[0].LocId, 1U);
    EXPECT_EQ(nodes[3].Flags, FT_FLAGS_OPENED);
    EXPECT_EQ(nodes[3].ftHandle, kept);
    EXPECT_EQ(field(nodes[3].SerialNumber, 16), padded("VK000004", 16));
    EXPECT_EQ(field(nodes[3].Description, 32), padded("Vornelikon FT600 USB board", 32));
}

// The serial must match in full and in case, and the device must be free. A closed handle stays
// refused even after the same device is opened again.
TEST_F(SimTest, OpensOnlyAFreeListedDeviceByItsExactSerial) {
    // The second device is marked as opened by another program, so it is listed but cannot be
    // opened.
    use_scenario(
        R"({"devices": [{"serial": "VK000001"}, {"serial": "VK000002", "opened": true}]})");
    ASSERT_EQ(list(), 2U);
    struct Case {
        const char* serial;
        uint32_t flags;
        FT_STATUS status;
    };
    // The order matters: the one open that succeeds comes after the refusals that need VK000001
    // free, and the last case needs it to be held already. The serials one character short and one
    // too long rule out a match by prefix in either direction.
    const Case cases[] = {
        {"VK000002", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},  // held by another program
        {"VK00000", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"VK0000011", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"vk000001", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},
        {"VK000001", 2, FT_INVALID_PARAMETER},
        {"VK000001", FT_OPEN_BY_SERIAL_NUMBER, FT_OK},
        {"VK000001", FT_OPEN_BY_SERIAL_NUMBER, FT_DEVICE_NOT_FOUND},  // already open
    };
    FT_HANDLE opened = nullptr;
    for (const Case& c : cases) {
        // Starts as a non-null value, so the check below fails unless a refused open sets the
        // handle to null itself.
        FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(1);
        EXPECT_EQ(ft().FT_Create(const_cast<char*>(c.serial), c.flags, &handle), c.status)
            << c.serial << " flags " << c.flags;
        EXPECT_EQ(handle != nullptr, c.status == FT_OK) << c.serial;
        // Keeps the only handle that was granted; the refused case after it would otherwise leave
        // null in the loop's own variable.
        if (c.status == FT_OK) {
            opened = handle;
        }
    }
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(ft().FT_Create(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &handle_), FT_INVALID_PARAMETER);
    EXPECT_EQ(ft().FT_Close(opened), FT_OK);
    EXPECT_EQ(ft().FT_Close(opened), FT_INVALID_HANDLE) << "a closed handle must be refused";

    // Reopening gives a new handle; the old one stays refused.
    open();
    EXPECT_NE(handle_, opened);
    // Tries the old handle while the device is open again, when a check for an open device alone
    // would let it through.
    EXPECT_EQ(ft().FT_SetPipeTimeout(opened, 0x82, 0), FT_INVALID_HANDLE);
    close();
    EXPECT_THAT(trace(), Contains("FT_Create serial=VK000001 flags=1 -> 0"));
}

// Makes each call on an unknown, a null and an open handle, so one table covers both the handle
// check and the checks of the other arguments.
TEST_F(SimTest, RefusesUnknownHandlesBadPipesAndNullPointers) {
    ASSERT_EQ(list(), 1U);
    open();
    uint8_t buffer[8] = {};
    uint32_t transferred = 0;
    // Captures nothing, so it converts to the plain function pointer the call takes.
    auto callback = [](void*, int, void*) {};
    using Check = std::function<FT_STATUS(FT_HANDLE)>;
    struct Case {
        const char* what;
        Check call;
        // The status expected on the open handle only; on the other two the answer is
        // FT_INVALID_HANDLE whatever the arguments are.
        FT_STATUS with_open_handle;
    };
    // Writes go to pipes 0x02 and 0x03 and reads to 0x82 and 0x83; a valid pipe in the wrong
    // direction is refused like an unknown one. A write of 0 bytes is accepted. GPIO masks may use
    // bits 0 and 1 only, so 4 is refused. The pull value 8 (binary 1000) is code 0 for GPIO 0 and
    // code 2 for GPIO 1, both valid, while code 1 is not.
    const Case cases[] = {
        {"write 0x02",
         [&](FT_HANDLE h) { return ft().FT_WritePipe(h, 0x02, buffer, 0, &transferred, nullptr); },
         FT_OK},
        {"write 0x01",
         [&](FT_HANDLE h) { return ft().FT_WritePipe(h, 0x01, buffer, 1, &transferred, nullptr); },
         FT_INVALID_PARAMETER},
        {"write 0x82",
         [&](FT_HANDLE h) { return ft().FT_WritePipe(h, 0x82, buffer, 1, &transferred, nullptr); },
         FT_INVALID_PARAMETER},
        {"write null buffer",
         [&](FT_HANDLE h) { return ft().FT_WritePipe(h, 0x03, nullptr, 1, &transferred, nullptr); },
         FT_INVALID_PARAMETER},
        {"write null count",
         [&](FT_HANDLE h) { return ft().FT_WritePipe(h, 0x03, buffer, 1, nullptr, nullptr); },
         FT_INVALID_PARAMETER},
        {"read 0x82",
         [&](FT_HANDLE h) { return ft().FT_ReadPipe(h, 0x82, buffer, 8, &transferred, nullptr); },
         FT_OK},
        {"read 0x81",
         [&](FT_HANDLE h) { return ft().FT_ReadPipe(h, 0x81, buffer, 8, &transferred, nullptr); },
         FT_INVALID_PARAMETER},
        {"read 0x03",
         [&](FT_HANDLE h) { return ft().FT_ReadPipe(h, 0x03, buffer, 8, &transferred, nullptr); },
         FT_INVALID_PARAMETER},
        {"read null buffer",
         [&](FT_HANDLE h) { return ft().FT_ReadPipe(h, 0x82, nullptr, 8, &transferred, nullptr); },
         FT_INVALID_PARAMETER},
        {"timeout 0x83", [&](FT_HANDLE h) { return ft().FT_SetPipeTimeout(h, 0x83, 100); }, FT_OK},
        {"timeout 0x01", [&](FT_HANDLE h) { return ft().FT_SetPipeTimeout(h, 0x01, 100); },
         FT_INVALID_PARAMETER},
        {"abort 0x02", [&](FT_HANDLE h) { return ft().FT_AbortPipe(h, 0x02); }, FT_OK},
        {"abort 0x81", [&](FT_HANDLE h) { return ft().FT_AbortPipe(h, 0x81); },
         FT_INVALID_PARAMETER},
        {"flush 0x83", [&](FT_HANDLE h) { return flush_pipe(h, 0x83); }, FT_OK},
        {"flush 0x04", [&](FT_HANDLE h) { return flush_pipe(h, 0x04); }, FT_INVALID_PARAMETER},
        {"null callback",
         [&](FT_HANDLE h) { return ft().FT_SetNotificationCallback(h, nullptr, nullptr); },
         FT_INVALID_PARAMETER},
        {"callback",
         [&](FT_HANDLE h) { return ft().FT_SetNotificationCallback(h, callback, nullptr); }, FT_OK},
        {"gpio mask 4", [&](FT_HANDLE h) { return ft().FT_EnableGPIO(h, 4, 0); },
         FT_INVALID_PARAMETER},
        {"gpio write", [&](FT_HANDLE h) { return ft().FT_WriteGPIO(h, 3, 0); }, FT_OK},
        {"pull code 1", [&](FT_HANDLE h) { return ft().FT_SetGPIOPull(h, 1, 1); },
         FT_INVALID_PARAMETER},
        {"pull", [&](FT_HANDLE h) { return ft().FT_SetGPIOPull(h, 3, 8); }, FT_OK},
    };
    // One more than the open handle: not null, yet never given out by an open.
    FT_HANDLE unknown = reinterpret_cast<FT_HANDLE>(reinterpret_cast<uintptr_t>(handle_) + 1);
    for (const Case& c : cases) {
        // Rows with a bad pipe or a null buffer must give FT_INVALID_HANDLE here too, which shows
        // that the handle is checked before the other arguments.
        EXPECT_EQ(c.call(unknown), FT_INVALID_HANDLE) << c.what;
        EXPECT_EQ(c.call(nullptr), FT_INVALID_HANDLE) << c.what;
        EXPECT_EQ(c.call(handle_), c.with_open_handle) << c.what;
    }
    // The listing calls take no handle, so their null pointers are checked apart from the table.
    EXPECT_EQ(ft().FT_CreateDeviceInfoList(nullptr), FT_INVALID_PARAMETER);
    uint32_t count = 1;
    EXPECT_EQ(ft().FT_GetDeviceInfoList(nullptr, &count), FT_INVALID_PARAMETER);
}

// Pipe transfers work only as plain calls: a non-null last argument is refused in both directions.
TEST_F(SimTest, PipeTransfersRefuseAnOverlappedRecord) {
    ASSERT_EQ(list(), 1U);
    open();
    uint8_t buffer[8] = {};
    uint32_t transferred = 0;
    // Only its address is used, to make the last argument non-null.
    int overlapped = 0;
    EXPECT_EQ(ft().FT_WritePipe(handle_, 0x03, buffer, 1, &transferred, &overlapped),
              FT_INVALID_PARAMETER);
    EXPECT_EQ(ft().FT_ReadPipe(handle_, 0x82, buffer, 8, &transferred, &overlapped),
              FT_INVALID_PARAMETER);
    close();
    // Status 6 is FT_INVALID_PARAMETER. The line keeps the length asked for, 1, but shows 0 bytes
    // transferred and no data.
    EXPECT_THAT(trace(), Contains("FT_WritePipe pipe=0x03 length=1 transferred=0 data= -> 6"));
}

// Any fault in the scenario leaves the list empty, with the reason printed once and traced.
// Falling back to the default board would let a test with a mistyped scenario pass unnoticed.
TEST_F(SimTest, BrokenScenarioListsNoDeviceAndSaysWhy) {
    struct Case {
        const char* scenario;  // null: no such file
        // Looked for as a part of the message, so a case may give just the piece that matters.
        const char* reason;
    };
    // Number cases sit just past a limit: 4294967296 is one more than 32 bits hold, and the pipe
    // 132 is 0x84, next to the valid 0x83. A window must begin later than the one before it ended,
    // so [100, 200] after [0, 100] is refused, and nothing may follow an end of null. An end of
    // "closed" sets no such bound: [0, 100] passes after it, and the complaint is about entry 2.
    // For faults, "block": false counts as no action given.
    const Case cases[] = {
        {nullptr, "cannot read the scenario file"},
        {"{", "invalid JSON"},
        {"[]", "the scenario must be an object"},
        {R"({"devcies": []})", "devcies is not a known key"},
        {R"({"board": {"reply_pipe": 132}})", "board.reply_pipe is out of range"},
        {R"({"board": {"reply_pipe": "0x8"}})", "board.reply_pipe is out of range"},
        {R"({"board": {"reply_latency_us": 1.5}})", "board.reply_latency_us must be an integer"},
        {R"({"board": {"reply_prefix": "5"}})", "board.reply_prefix must be hex bytes"},
        {R"({"board": {"boots": []}})", "board.boots must have at least one entry"},
        {R"({"board": {"boots": [{}, {"version": "three"}]}})",
         "board.boots[1].version must be an integer"},
        {R"({"devices": [{"opened": "yes"}]})", "devices[0].opened must be true or false"},
        {R"({"faults": [{"call": "FT_Nope", "status": 1}]})", "faults[0].call must name"},
        {R"({"devices": [{"location": -1}]})", "devices[0].location is out of range"},
        {R"({"devices": [{"location": 4294967296}]})", "devices[0].location is out of range"},
        {R"({"devices": [{"location": "socket 1"}]})", "devices[0].location must be an integer"},
        {R"({"devices": [{"present": [0, 100]}]})",
         "devices[0].present[0] must be a pair [from, to]"},
        {R"({"devices": [{"present": [[0]]}]})", "devices[0].present[0] must be a pair"},
        {R"({"devices": [{"present": [[null, 100]]}]})", "devices[0].present[0] must be a pair"},
        {R"({"devices": [{"present": {"from": 0}}]})", "devices[0].present must be an array"},
        {R"({"devices": [{"present": [[-1, 100]]}]})", "devices[0].present[0] is out of range"},
        {R"({"devices": [{"present": [[0, 1.5]]}]})", "devices[0].present[0] must be an integer"},
        {R"({"devices": [{"present": [[100, 100]]}]})",
         "devices[0].present[0] must end after it begins"},
        {R"({"devices": [{}, {"present": [[0, 100], [100, 200]]}]})",
         "devices[1].present[1] must begin after the window before it has ended"},
        {R"({"devices": [{"present": [[500, null], [600, 700]]}]})",
         "devices[0].present[1] must begin after the window before it has ended"},
        {R"({"devices": [{"present": [[500, 600], [0, 100]]}]})",
         "devices[0].present[1] must begin after the window before it has ended"},
        {R"({"devices": [{"present": [[0, "unplugged"]]}]})",
         R"(devices[0].present[0] must be a pair [from, to] whose to may be null or "closed")"},
        {R"({"devices": [{"present": [[0, "closed"], [0, 100], [50, null]]}]})",
         "devices[0].present[2] must begin after the window before it has ended"},
        {R"({"devices": [{"serial": "A1"}, {"after": "A1"}]})",
         "devices[1].after must name a device listed before it whose last window ends"},
        {R"({"devices": [{"after": "VK000001", "present": [[0, 100]]}]})",
         "devices[0].after must name a device listed before it"},
        {R"({"devices": [{"serial": "A1", "present": [[0, 100]]},
                         {"after": "A1", "after_file": "plug"}]})",
         "devices[1].after_file cannot be given with after"},
        {R"({"devices": [{"after_file": ""}]})", "devices[0].after_file must name a file"},
        {R"({"faults": [{"call": "FT_Close"}]})",
         "needs exactly one of status, accept, block, leave and unlist"},
        {R"({"faults": [{"call": "FT_WritePipe", "block": false}]})",
         "needs exactly one of status, accept, block, leave and unlist"},
        {R"({"faults": [{"call": "FT_WritePipe", "block": true, "status": 4}]})",
         "needs exactly one of status, accept, block, leave and unlist"},
        {R"({"faults": [{"call": "FT_WritePipe", "block": true, "accept": 4}]})",
         "needs exactly one of status, accept, block, leave and unlist"},
        {R"({"faults": [{"call": "FT_ReadPipe", "block": true}]})",
         "faults[0].block applies only to FT_WritePipe"},
        {R"({"faults": [{"call": "FT_WritePipe", "block": 1}]})",
         "faults[0].block must be true or false"},
        {R"({"faults": [{"call": "FT_WritePipe", "leave": true, "status": 4}]})",
         "needs exactly one of status, accept, block, leave and unlist"},
        {R"({"faults": [{"call": "FT_Create", "leave": true}]})",
         "faults[0].leave given for FT_Create, which is made on no open handle"},
        {R"({"faults": [{"call": "FT_ClearNotificationCallback", "leave": true}]})",
         "which is made on no open handle"},
        {R"({"faults": [{"call": "FT_WritePipe", "unlist": 2, "leave": true}]})",
         "needs exactly one of status, accept, block, leave and unlist"},
        {R"({"faults": [{"call": "FT_CreateDeviceInfoList", "unlist": 1}]})",
         "faults[0].unlist given for FT_CreateDeviceInfoList, which is made on no open handle"},
        {R"({"faults": [{"call": "FT_Close", "accept": 1}]})", "accept applies only to"},
        {R"({"faults": [{"call": "FT_Create", "pipe": 2, "status": 1}]})", "which takes no pipe"},
        {R"({"faults": [{"call": "FT_ReadPipe", "nth": 0, "status": 1}]})",
         "faults[0].nth is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario != nullptr ? c.scenario : "missing file");
        if (c.scenario != nullptr) {
            use_scenario(c.scenario);
        } else {
            // A scenario is set and its file then removed, so the simulation is told of a file it
            // cannot read. With no scenario set at all it would list the default board.
            use_scenario("{}");
            std::filesystem::remove(path("scenario.json"));
        }
        ::testing::internal::CaptureStderr();
        // Must not be an ASSERT: leaving the test here would keep the capture of stderr running,
        // and a later capture would abort the program.
        EXPECT_EQ(list(), 0U);
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(printed, StartsWith("board_sim: "));
        EXPECT_THAT(printed, HasSubstr(c.reason));
        // The first line break must also be the last character, which rules out both a second line
        // and a missing end of line.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line: " << printed;
        // The reason reaches the trace file at once, before any close.
        std::vector<std::string> lines = trace();
        // Stops before lines[0] is read from an empty trace.
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines[0], StartsWith("board error "));
        EXPECT_THAT(lines[0], HasSubstr(c.reason));
        FT_HANDLE handle = nullptr;
        // Tries the default board's serial, which would open if the broken scenario had been
        // replaced by the default one.
        EXPECT_EQ(ft().FT_Create(const_cast<char*>("VK000001"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
                  FT_DEVICE_NOT_FOUND);
    }
}

// Each trace line starts with a time that a test can compare with its own steady clock readings,
// so both must use the same clock and unit.
TEST_F(SimTest, TraceTimesAreSteadyClockMicroseconds) {
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    auto now = [] {
        return duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // Taken before the first call and again after the close, so the two readings enclose the time
    // of each traced call.
    long long before = now();
    ASSERT_EQ(list(), 1U);
    open();
    EXPECT_EQ(ft().FT_SetPipeTimeout(handle_, 0x82, 0), FT_OK);
    close();
    long long after = now();

    // Reads the file directly, because the lines from trace() come without their times.
    std::ifstream file(path("trace.txt"));
    // Starting from `before` lets the loop check the first line like the rest.
    long long previous = before;
    int lines = 0;
    for (std::string line; std::getline(file, line); ++lines) {
        // The time is the text up to the first space; a line that does not begin with a number
        // makes std::stoll throw and fails the test.
        long long time = std::stoll(line.substr(0, line.find(' ')));
        // Equal times are allowed, since two calls can fall within the same microsecond.
        EXPECT_GE(time, previous) << line;
        EXPECT_LE(time, after) << line;
        previous = time;
    }
    // Without this count an unreadable or empty file would pass, as the loop would never run.
    EXPECT_EQ(lines, 4);
    EXPECT_THAT(trace(), ElementsAre("FT_CreateDeviceInfoList count=1 -> 0",
                                     "FT_Create serial=VK000001 flags=1 -> 0",
                                     "FT_SetPipeTimeout pipe=0x82 ms=0 -> 0", "FT_Close -> 0"));
}

// Runs a whole session, from listing to programming, with tracing off, and then checks that the
// earlier trace file did not change.
TEST_F(SimTest, WithoutATraceTheBoardWorksAndTheLastTraceGetsNoLine) {
    ASSERT_EQ(list(), 1U);
    open();
    close();
    // Copied after the close, which writes out the lines still held back, so that the file is
    // complete before it is compared.
    const std::vector<std::string> traced = trace();

    drop_trace();
    use_flash_file();
    ASSERT_EQ(list(), 1U);
    open();
    Receiver receiver;
    listen(receiver);
    restart(true);
    EXPECT_EQ(read_register(receiver, kRegId), 0x4B4C5900U);
    // The order counts: the image size comes first, then the control register, then exactly the 4
    // announced bytes on the data pipe. A board in its working image ignores such data, hence the
    // restart into the bootloader above.
    send(write_command(kRegImageSize, 4));
    send(write_command(kRegControl, 1));
    send({1, 2, 3, 4}, kDataPipe);
    // Shows that the board still answers on the command pipe after taking the data, and that the
    // size it was given is unchanged.
    EXPECT_EQ(read_register(receiver, kRegImageSize), 4U);
    close();
    // Compared after the close: the file must hold the 4 bytes sent and nothing more.
    EXPECT_EQ(read_file(path("flash.bin")), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The same lines as before the second session: not even its listing or its close may add one.
    EXPECT_EQ(trace(), traced);
}

}  // namespace
}  // namespace sim_test
