// Tests of several boards at once: each open handle with its own board, settings, faults, flash
// file and trace tag, and closing one leaving the others running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Both are bits of kRegControl: a chunk may be sent once kReady is set, and programming is over
// once kBusy is clear.
constexpr uint32_t kReady = 0x10;
constexpr uint32_t kBusy = 0x01;
constexpr uint32_t kChunk = 4096;

// The product alone would repeat every 256 bytes, so the block number is added to make
// neighbouring blocks differ. With seed 3, byte 0 is 0 and byte 256 is 768 + 1, cut to 1. A chunk
// that is lost, swapped or written to another board's file therefore shows up in a comparison.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * seed + i / 256);
    }
    return bytes;
}

// The text after the last "dev=", or nothing when the line has no tag.
std::string tag_of(const std::string& line) {
    size_t at = line.rfind(" dev=");
    if (at == std::string::npos) {
        return "";
    }
    size_t start = at + 5;
    // When the tag ends the line, find returns npos, and the huge length that results makes substr
    // take the rest. Both "x dev=A1" and "x dev=A1 -> 0" give "A1".
    return line.substr(start, line.find(' ', start) - start);
}

// "D1", "D2" and so on; `numbered_devices` lists as many for a scenario.
std::string numbered_serial(size_t index) {
    return "D" + std::to_string(index + 1);
}

// Gives just the entries, such as {"serial": "D1"}, {"serial": "D2"} for 2; the caller puts the
// square brackets round them.
std::string numbered_devices(size_t count) {
    std::string devices;
    for (size_t i = 0; i < count; ++i) {
        devices +=
            (i > 0 ? ", " : "") + std::string(R"({"serial": ")") + numbered_serial(i) + "\"}";
    }
    return devices;
}

class MultiBoard : public SimTest {
protected:
    // Programs `data` as a host does: announce, start, then each chunk once the board is ready.
    void program(FT_HANDLE handle, Receiver& receiver, const std::vector<uint8_t>& data) {
        listen(receiver, handle);
        restart(handle, true);
        send(handle, write_command(kRegImageSize, static_cast<uint32_t>(data.size())));
        send(handle, write_command(kRegControl, 1));
        for (size_t offset = 0; offset < data.size(); offset += kChunk) {
            // A failed ASSERT returns from this function alone. On a host thread that ends the
            // thread's work while the test runs on, and the later checks of flash files and chunk
            // counts then fail as well.
            ASSERT_TRUE(poll_control(receiver, kReady, kReady));
            // The last chunk may be short: an image of 12296 bytes is sent as three chunks of 4096
            // and one of 8.
            size_t end = std::min(offset + kChunk, data.size());
            send(handle,
                 std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                      data.begin() + static_cast<std::ptrdiff_t>(end)),
                 kDataPipe);
        }
        // Without this wait the caller could close the board while the last chunk is still being
        // programmed.
        ASSERT_TRUE(poll_control(receiver, kBusy, 0));
    }

    // Reads the control register over and over until the masked bits equal `want`, so `want` may
    // hold only bits that are in `mask`. Passing kBusy and 0 waits for a bit to clear. Each pass
    // is a full command and reply, and the time limit is looked at only between reads.
    bool poll_control(Receiver& receiver, uint32_t mask, uint32_t want) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            if ((read_register(receiver, kRegControl) & mask) == want) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(MultiBoard, BoardsProgrammedAtOnceEachWriteTheirOwnFlashAndTagTheirTraceLines) {
    // C3 takes three times as long per chunk and replies on another pipe, so a setting that leaked
    // between boards would be seen in its trace lines or its notifications.
    use_scenario(R"({"board": {"programming_time_us": 1000},
        "devices": [{"serial": "A1"}, {"serial": "B2"},
                    {"serial": "C3", "board": {"reply_pipe": "0x83", "programming_time_us": 3000}}]})");
    // The %s in the name is replaced by the board's serial, which gives three separate files.
    use_flash_file("flash_%s.bin");
    ASSERT_EQ(list(), 3U);
    const std::array<std::string, 3> serials{"A1", "B2", "C3"};
    // The lengths and seeds differ, so both the number of chunks and the bytes tell which board
    // got which image.
    const std::array<std::vector<uint8_t>, 3> images{pattern(3 * kChunk + 8, 3), pattern(kChunk, 5),
                                                     pattern(2 * kChunk, 7)};
    std::array<FT_HANDLE, 3> handles{};
    std::array<Receiver, 3> receivers;
    for (size_t i = 0; i < 3; ++i) {
        handles[i] = open_board(serials[i].c_str());
    }
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < 3; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread uses
        // only its own elements of the three arrays, which is why no lock is needed.
        hosts.emplace_back([&, i] { program(handles[i], receivers[i], images[i]); });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    for (FT_HANDLE handle : handles) {
        close_board(handle);
    }

    std::map<std::string, size_t> chunks;
    for (const std::string& line : tagged_trace()) {
        SCOPED_TRACE(line);
        // These calls are made without an open handle, so their lines must carry no tag. The blank
        // after FT_Create keeps that prefix from matching longer function names.
        if (line.rfind("FT_CreateDeviceInfoList", 0) == 0 ||
            line.rfind("FT_GetDeviceInfoList", 0) == 0 || line.rfind("FT_Create ", 0) == 0) {
            EXPECT_EQ(tag_of(line), "") << "a call on no open handle names no board";
        } else if (line.rfind("FT_", 0) == 0) {
            EXPECT_THAT(serials, Contains(tag_of(line)));
            EXPECT_THAT(line, HasSubstr(" dev=" + tag_of(line) + " -> ")) << "last before status";
        } else {
            // Lines about the board itself have no status, so here the tag must be the very end of
            // the line.
            EXPECT_THAT(serials, Contains(tag_of(line)));
            EXPECT_THAT(line, EndsWith(" dev=" + tag_of(line)));
        }
        if (line.rfind("board chunk ", 0) == 0) {
            ++chunks[tag_of(line)];
        }
    }
    // A1's image is 8 bytes longer than three chunks and so needs a fourth.
    EXPECT_EQ(chunks, (std::map<std::string, size_t>{{"A1", 4}, {"B2", 1}, {"C3", 2}}));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read_file(path("flash_" + serials[i] + ".bin")), images[i]) << serials[i];
    }
    EXPECT_THAT(receivers[0].notified_pipes(), Each(0x82));
    EXPECT_THAT(receivers[2].notified_pipes(), Each(0x83)) << "C3's own reply pipe";
    // 3000 is C3's own programming time; the scenario's shared value would have given 1000.
    EXPECT_THAT(tagged_trace(), Contains("board chunk bytes=4096 received=4096 "
                                         "ready_after_us=3000 dev=C3"));
}

TEST_F(MultiBoard, ClosingOneBoardLeavesTheOthersRunning) {
    use_scenario(R"({"devices": [{"serial": "A1"}, {"serial": "B2"}]})");
    ASSERT_EQ(list(), 2U);
    FT_HANDLE first = open_board("A1");
    FT_HANDLE second = open_board("B2");
    Receiver first_receiver;
    Receiver second_receiver;
    listen(first_receiver, first);
    listen(second_receiver, second);
    restart(first, true);
    restart(second, true);
    EXPECT_EQ(read_register(first_receiver, kRegMode), 1U);
    close_board(first);

    // The handle must be refused from the moment its board is closed, even though another board is
    // still running.
    EXPECT_EQ(ft().FT_SetPipeTimeout(first, 0x82, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(read_register(second_receiver, kRegId), 0x4B4C5900U);
    std::array<FT_DEVICE_LIST_INFO_NODE, 2> nodes{};
    uint32_t count = 2;
    ASSERT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    // The nodes keep the scenario's order, so index 0 is A1, now closed, and index 1 is B2, still
    // open.
    EXPECT_EQ(nodes[0].Flags, 0U);
    EXPECT_EQ(nodes[0].ftHandle, nullptr);
    EXPECT_EQ(nodes[1].Flags, FT_FLAGS_OPENED);
    EXPECT_EQ(nodes[1].ftHandle, second);
    FT_HANDLE again = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("B2"), FT_OPEN_BY_SERIAL_NUMBER, &again),
              FT_DEVICE_NOT_FOUND)
        << "B2 is open already";

    // While B2 is open, listing keeps the run going instead of loading the new scenario.
    use_scenario(R"({"devices": [{"serial": "Z9"}]})");
    // Two devices means the old scenario is still in force, since the new one lists just Z9.
    EXPECT_EQ(list(), 2U);
    FT_HANDLE reopened = open_board("A1");
    // A fresh value keeps the stale handle from reaching the reopened board.
    EXPECT_NE(reopened, first);
    Receiver reopened_receiver;
    listen(reopened_receiver, reopened);
    restart(reopened, true);
    EXPECT_EQ(read_register(reopened_receiver, kRegVersion), 3U);
    EXPECT_EQ(read_register(second_receiver, kRegVersion), 3U);
    close_board(second);
    close_board(reopened);
    EXPECT_THAT(tagged_trace(), Contains("FT_Close dev=A1 -> 0"));
    // The count of 1 is the Z9 scenario, which was set earlier and is only now picked up.
    EXPECT_EQ(list(), 1U) << "with every board closed, listing loads the scenario again";
}

// Keys a device leaves out come from the scenario's board, and a key it gives replaces the shared
// one whole. B2 keeps the shared reply_prefix, changes reply_pipe, and its boots list is not
// merged with the shared one.
TEST_F(MultiBoard, DeviceBoardOverridesTheScenarioBoardKeyByKey) {
    use_scenario(R"({"board": {"reply_prefix": "016f6b00", "boots": [{"id": 1}]},
        "devices": [{"serial": "A1"},
                    {"serial": "B2", "board": {"reply_pipe": "0x83", "boots": [{"version": 9}]}}]})");
    ASSERT_EQ(list(), 2U);
    struct Case {
        const char* serial;
        uint8_t pipe;
        uint32_t id;
        uint32_t version;
    };
    const Case cases[] = {
        {"A1", 0x82, 1, 3},
        {"B2", 0x83, 0x4B4C5900, 9},  // its own boots replace the list, so the id is the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        FT_HANDLE handle = open_board(c.serial);
        Receiver receiver;
        listen(receiver, handle);
        restart(handle, true);
        send(handle, read_command(kRegId));
        send(handle, read_command(kRegVersion));
        const std::vector<uint8_t> prefix{0x01, 0x6F, 0x6B, 0x00};
        // Two replies of nine bytes each, the four-byte prefix and then the five-byte frame. Both
        // boards must send the prefix, B2 by inheriting it.
        EXPECT_EQ(receiver.wait_for_bytes(18),
                  concat({prefix, reply_frame(c.id), prefix, reply_frame(c.version)}));
        EXPECT_THAT(receiver.notified_pipes(), Each(c.pipe));
        close_board(handle);
    }
}

TEST_F(MultiBoard, FaultWithASerialCountsOnlyThatDevicesCalls) {
    use_scenario(R"({"devices": [{"serial": "A1"}, {"serial": "B2"}, {"serial": "C3"}],
        "faults": [{"call": "FT_SetPipeTimeout", "serial": "B2", "nth": 2, "status": 32},
                   {"call": "FT_SetPipeTimeout", "nth": 3, "status": 4},
                   {"call": "FT_Create", "serial": "C3", "status": 32}]})");
    ASSERT_EQ(list(), 3U);
    FT_HANDLE first = open_board("A1");
    FT_HANDLE second = open_board("B2");
    std::vector<FT_STATUS> statuses;
    // B2's calls are the second, fourth and fifth, so its own fault with nth 2 fires on the
    // fourth. The two counts run side by side: the fault for all boards reaches 3 on a call that
    // the B2 fault does not count.
    for (FT_HANDLE handle : {first, second, first, second, second}) {
        statuses.push_back(ft().FT_SetPipeTimeout(handle, 0x82, 100));
    }
    // The fault without a serial counts every board's calls: the third is A1's second.
    EXPECT_EQ(statuses, (std::vector<FT_STATUS>{0, 0, 4, 32, 0}));
    FT_HANDLE third = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>("C3"), FT_OPEN_BY_SERIAL_NUMBER, &third), 32U);
    // The fault on opening C3 fires once, so the second attempt gets a handle.
    FT_HANDLE reopened = open_board("C3");
    for (FT_HANDLE handle : {first, second, reopened}) {
        close_board(handle);
    }
    std::vector<std::string> lines = tagged_trace();
    EXPECT_THAT(lines, Contains("FT_SetPipeTimeout pipe=0x82 ms=100 dev=B2 -> 32"));
    EXPECT_THAT(lines, Contains("FT_SetPipeTimeout pipe=0x82 ms=100 dev=A1 -> 4"));
    // A failed open has no board to tag, so the device appears as the serial argument instead.
    EXPECT_THAT(lines, Contains("FT_Create serial=C3 flags=1 -> 32"));
}

// Eight threads make 1600 calls in all. Which board makes call 500 is down to timing, so the first
// two cases check only totals: 1 failure, or 1600 - 499 = 1101 with repeat. A lost or doubled
// count would change the repeat total. D3's calls all come from one thread in order, so its 150th
// can be named exactly.
TEST_F(MultiBoard, FaultsCountEachCallOnceWhenBoardsCallAtOnce) {
    constexpr size_t kBoards = 8;
    constexpr size_t kCalls = 200;
    struct Case {
        const char* fault;
        size_t failed;                       // calls that failed, of every board together
        std::optional<size_t> third_boards;  // the only call of D3 that failed, counted from 1
    };
    const Case cases[] = {
        {R"({"call": "FT_SetPipeTimeout", "nth": 500, "status": 4})", 1, std::nullopt},
        {R"({"call": "FT_SetPipeTimeout", "nth": 500, "status": 4, "repeat": true})",
         kBoards * kCalls - 499, std::nullopt},
        {R"({"call": "FT_SetPipeTimeout", "serial": "D3", "nth": 150, "status": 4})", 1, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        use_scenario(R"({"devices": [)" + numbered_devices(kBoards) + R"(], "faults": [)" +
                     c.fault + "]}");
        ASSERT_EQ(list(), kBoards);
        std::vector<FT_HANDLE> handles;
        for (size_t i = 0; i < kBoards; ++i) {
            handles.push_back(open_board(numbered_serial(i).c_str()));
        }
        // Each board's calls, counted from 1, that failed with the fault's status.
        std::vector<std::vector<size_t>> failed(kBoards);
        StartLine start(kBoards);
        std::vector<std::thread> hosts;
        for (size_t board = 0; board < kBoards; ++board) {
            hosts.emplace_back([&, board] {
                // Each thread waits here until the others are ready, so that their calls overlap
                // as much as possible.
                start.arrive_and_wait();
                for (size_t call = 1; call <= kCalls; ++call) {
                    FT_STATUS status = ft().FT_SetPipeTimeout(handles[board], 0x82, 100);
                    if (status == 4) {
                        // Each thread appends only to its own board's list, and the outer vector
                        // is sized beforehand, so this needs no lock.
                        failed[board].push_back(call);
                    } else {
                        EXPECT_EQ(status, FT_OK);
                    }
                }
            });
        }
        for (std::thread& host : hosts) {
            host.join();
        }
        for (FT_HANDLE handle : handles) {
            close_board(handle);
        }
        size_t all = 0;
        for (const auto& calls : failed) {
            all += calls.size();
        }
        EXPECT_EQ(all, c.failed);
        if (c.third_boards) {
            // Index 2 is D3, because the serials count from 1.
            EXPECT_EQ(failed[2], std::vector<size_t>{*c.third_boards});
        }
    }
}

TEST_F(MultiBoard, EachHandleReachesItsOwnBoardAndAClosedOneNoneAsHandlesComeAndGo) {
    // Enough boards for handles of many slots, and closes and opens that hand freed slots on.
    constexpr size_t kBoards = 40;
    use_scenario(R"({"devices": [)" + numbered_devices(kBoards) + "]}");
    ASSERT_EQ(list(), kBoards);
    std::vector<FT_HANDLE> handles;
    for (size_t i = 0; i < kBoards; ++i) {
        handles.push_back(open_board(numbered_serial(i).c_str()));
    }
    std::vector<FT_HANDLE> closed;
    for (size_t round = 0; round < 3; ++round) {
        // The start and the step change with the round: 0, 2, 4 and so on, then 1, 4, 7, then 0,
        // 4, 8. That closes 20, 13 and 10 handles, and some boards, such as D1, are closed more
        // than once, so several stale handles exist for the same board.
        for (size_t i = round % 2; i < kBoards; i += 2 + round) {
            closed.push_back(handles[i]);
            close_board(handles[i]);
            handles[i] = open_board(numbered_serial(i).c_str());
        }
    }
    constexpr uintptr_t kTopBit = uintptr_t{1} << (8 * sizeof(uintptr_t) - 1);
    // Besides the closed handles this holds values that were never handed out: one with all bits
    // set, and each live handle with its top bit flipped, which catches a lookup that ignores the
    // high bits.
    std::vector<FT_HANDLE> refused = closed;
    refused.push_back(reinterpret_cast<FT_HANDLE>(~uintptr_t{0}));
    for (FT_HANDLE handle : handles) {
        refused.push_back(
            reinterpret_cast<FT_HANDLE>(reinterpret_cast<uintptr_t>(handle) ^ kTopBit));
    }
    for (FT_HANDLE handle : refused) {
        // The 1 ms given here is used by no live handle, so the trace can show whether a refused
        // call got through to a board.
        EXPECT_EQ(ft().FT_SetPipeTimeout(handle, 0x82, 1), FT_INVALID_HANDLE) << handle;
    }
    for (size_t i = 0; i < kBoards; ++i) {
        // Each board gets its own timeout, 100 to 139, so a call that landed on the wrong board
        // would pair the wrong tag and value in the trace.
        EXPECT_EQ(ft().FT_SetPipeTimeout(handles[i], 0x82, static_cast<uint32_t>(100 + i)), FT_OK);
    }
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(kBoards);
    uint32_t count = kBoards;
    ASSERT_EQ(ft().FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    for (size_t i = 0; i < kBoards; ++i) {
        EXPECT_EQ(nodes[i].ftHandle, handles[i]) << numbered_serial(i);
        close_board(handles[i]);
    }
    std::vector<std::string> lines = tagged_trace();
    // The text runs on to " dev=" so that it cannot match ms=100 and the like.
    EXPECT_THAT(lines, Not(Contains(HasSubstr(" ms=1 dev="))))
        << "a refused handle reached a board";
    for (size_t i = 0; i < kBoards; ++i) {
        EXPECT_THAT(lines, Contains("FT_SetPipeTimeout pipe=0x82 ms=" + std::to_string(100 + i) +
                                    " dev=" + numbered_serial(i) + " -> 0"));
    }
}

// Each thread opens, uses and closes its own board 50 times while the others do the same. It
// passes its board index as the timeout, so a trace line tells who called as well as which board
// was reached: ms=3 must be tagged D4.
TEST_F(MultiBoard, BoardsOpenedCalledAndClosedAtOnceKeepTheirHandlesApart) {
    constexpr size_t kBoards = 8;
    constexpr size_t kRounds = 50;
    use_scenario(R"({"devices": [)" + numbered_devices(kBoards) + "]}");
    ASSERT_EQ(list(), kBoards);
    StartLine start(kBoards);
    std::vector<std::thread> hosts;
    for (size_t board = 0; board < kBoards; ++board) {
        hosts.emplace_back([&, board] {
            const std::string serial = numbered_serial(board);
            const auto ms = static_cast<uint32_t>(board);
            start.arrive_and_wait();
            for (size_t round = 0; round < kRounds; ++round) {
                FT_HANDLE handle = nullptr;
                ASSERT_EQ(ft().FT_Create(const_cast<char*>(serial.c_str()),
                                         FT_OPEN_BY_SERIAL_NUMBER, &handle),
                          FT_OK);
                EXPECT_EQ(ft().FT_SetPipeTimeout(handle, 0x82, ms), FT_OK);
                EXPECT_EQ(ft().FT_Close(handle), FT_OK);
                // Other threads may be opening boards at this moment. If a stale handle could
                // match a slot they have just taken, this call would succeed on somebody else's
                // board.
                EXPECT_EQ(ft().FT_SetPipeTimeout(handle, 0x82, ms), FT_INVALID_HANDLE);
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    std::map<std::string, size_t> calls;
    for (const std::string& line : tagged_trace()) {
        // The refused calls are left out by their status, so each round adds one line per board.
        if (line.rfind("FT_SetPipeTimeout pipe=0x82 ms=", 0) == 0 && line.ends_with(" -> 0")) {
            const size_t board = std::stoul(line.substr(line.find("ms=") + 3));
            EXPECT_EQ(tag_of(line), numbered_serial(board)) << "a call reached another board";
            ++calls[tag_of(line)];
        }
    }
    // The map only has boards that were seen, so the loop below would miss one without calls; the
    // size check catches that.
    EXPECT_EQ(calls.size(), kBoards);
    for (const auto& [serial, made] : calls) {
        EXPECT_EQ(made, kRounds) << serial;
    }
}

TEST_F(MultiBoard, ManyBoardsWaitingForRepliesAtOnceGetEachOneNoSoonerThanItsLatency) {
    // More boards than wait out a reply latency by polling the clock at once on Windows, so that
    // most sleep through it instead.
    constexpr size_t kBoards = 16;
    constexpr size_t kReads = 20;
    constexpr int64_t kLatencyUs = 300;
    use_scenario(R"({"board": {"reply_latency_us": )" + std::to_string(kLatencyUs) +
                 R"(}, "devices": [)" + numbered_devices(kBoards) + "]}");
    ASSERT_EQ(list(), kBoards);
    std::vector<FT_HANDLE> handles;
    // Made at full size before any is listened on, so that no later growth moves a receiver that a
    // board already refers to.
    std::vector<Receiver> receivers(kBoards);
    for (size_t i = 0; i < kBoards; ++i) {
        handles.push_back(open_board(numbered_serial(i).c_str()));
        listen(receivers[i], handles[i]);
        restart(handles[i], true);
    }
    StartLine start(kBoards);
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < kBoards; ++i) {
        hosts.emplace_back([&, i] {
            start.arrive_and_wait();
            for (size_t read = 0; read < kReads; ++read) {
                EXPECT_EQ(read_register(receivers[i], kRegVersion), 3U);
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    for (FT_HANDLE handle : handles) {
        close_board(handle);
    }
    // A read command's line is written before the board takes the time it schedules the reply by.
    std::map<std::string, int64_t> asked;
    size_t replies = 0;
    // Reads the file itself because the check needs the time that starts each line.
    std::ifstream file(path("trace.txt"));
    for (std::string line; std::getline(file, line);) {
        const size_t blank = line.find(' ');
        const int64_t time = std::stoll(line.substr(0, blank));
        const std::string text = line.substr(blank + 1);
        // The leading data byte 02 picks out read commands, the ones that get a reply.
        if (text.rfind("FT_WritePipe pipe=0x03 length=5 transferred=5 data=02", 0) == 0) {
            asked[tag_of(text)] = time;
        } else if (text.rfind("notify ", 0) == 0) {
            ASSERT_EQ(asked.count(tag_of(text)), 1U) << text;
            // The noted time is no later than the board's own starting point, so the gap measured
            // can be longer than the latency but not shorter unless the reply came early. Asked at
            // 1000, a notification at 1300 passes and one at 1299 fails.
            EXPECT_GE(time - asked[tag_of(text)], kLatencyUs) << text;
            // Each board has one read waiting at a time. Removing it makes a second notification
            // for the same read fail the count check above.
            asked.erase(tag_of(text));
            ++replies;
        }
    }
    // 16 boards with 20 reads each give 320; without this, missing notify lines would let the loop
    // pass unnoticed.
    EXPECT_EQ(replies, kBoards * kReads);
}

TEST_F(MultiBoard, PerBoardFlashFileIsMadeEmptyAtFirstOpenInARun) {
    use_scenario(R"({"devices": [{"serial": "A1"}, {"serial": "B2"}]})");
    use_flash_file("flash_%s.bin");
    const std::filesystem::path first_file = path("flash_A1.bin");
    ASSERT_EQ(list(), 2U);
    EXPECT_FALSE(std::filesystem::exists(first_file)) << "made only when its board is opened";
    // Each opening adds ten bytes, so the file must hold 10 and then 20. A reopen that emptied it
    // would leave 10 the second time.
    for (size_t opening = 1; opening <= 2; ++opening) {
        FT_HANDLE handle = open_board("A1");
        restart(handle, true);
        send(handle, pattern(10, 3), kDataPipe);
        close_board(handle);
        EXPECT_EQ(read_file(first_file).size(), 10 * opening) << "kept across a reopen in the run";
    }
    EXPECT_FALSE(std::filesystem::exists(path("flash_B2.bin")));
    // No board is open, so this listing begins a new run.
    ASSERT_EQ(list(), 2U);
    open_board("A1");
    EXPECT_EQ(read_file(first_file).size(), 0U) << "a new run starts the file afresh";
}

// Both boards add to the end of one file. The last byte from A1 must follow B2's two, which would
// fail if each board kept a write position of its own.
TEST_F(MultiBoard, WithoutASerialInItsNameTheFlashFileTakesEveryBoardsBytes) {
    use_scenario(R"({"devices": [{"serial": "A1"}, {"serial": "B2"}]})");
    use_flash_file();
    ASSERT_EQ(list(), 2U);
    FT_HANDLE first = open_board("A1");
    FT_HANDLE second = open_board("B2");
    restart(first, true);
    restart(second, true);
    send(first, {1, 2, 3}, kDataPipe);
    send(second, {4, 5}, kDataPipe);
    send(first, {6}, kDataPipe);
    // The file is read with both boards still open, so the bytes have to be in it by the time each
    // send is done.
    EXPECT_EQ(read_file(path("flash.bin")), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// A scenario that fails its checks lists no devices and prints one reason on stderr. The reason
// gives the path to the bad key with indexes from 0, so a fault in the second device is reported
// under devices[1].
TEST_F(MultiBoard, DeviceBoardsAndDeviceFaultsAreChecked) {
    struct Case {
        const char* scenario;
        const char* reason;
    };
    const Case cases[] = {
        {R"({"devices": [{"board": {"reply_pipe": "0x84"}}]})",
         "devices[0].board.reply_pipe is out of range"},
        {R"({"devices": [{"board": {"reply_pipe": "sideways"}}]})",
         "devices[0].board.reply_pipe must be an integer"},
        {R"({"devices": [{}, {"board": {"boots": []}}]})",
         "devices[1].board.boots must have at least one entry"},
        {R"({"devices": [{"board": {"grow_file": {"path": ""}}}]})",
         "devices[0].board.grow_file.path must name a file"},
        {R"({"devices": [{"board": {"speed": 1}}]})", "devices[0].board.speed is not a known key"},
        {R"({"board": {"blocking_reads": 1}})", "board.blocking_reads must be true or false"},
        {R"({"board": {"notify_extra": -1}})", "board.notify_extra is out of range"},
        {R"({"faults": [{"call": "FT_Close", "serial": "ZZ", "status": 1}]})",
         "faults[0].serial names no listed device"},
        {R"({"faults": [{"call": "FT_GetDeviceInfoList", "serial": "VK000001", "status": 1}]})",
         "faults[0].serial given for FT_GetDeviceInfoList"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        use_scenario(c.scenario);
        ::testing::internal::CaptureStderr();
        // Listing is what loads and checks the scenario, so the message is printed during this
        // call and the capture must already be running.
        EXPECT_EQ(list(), 0U);
        std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(printed, StartsWith("board_sim: "));
        EXPECT_THAT(printed, HasSubstr(c.reason));
    }
}

}  // namespace
}  // namespace sim_test
