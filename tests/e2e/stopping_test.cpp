// Runs whose board stops taking data, and runs of many boards: a stalled write gives up by itself
// after its limit, one stop request ends it at once, and neither spins.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::HasSubstr;

const char INTERRUPTED[] =
    "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again.\n";
const char WRITE_FAILED[] = "ERROR: Error writing data. Flashing operation aborted. -1\n";

// How a board stops draining a pipe: each write takes nothing, or each write blocks inside the
// library until the pipe is aborted.
enum class stall { takes_nothing, blocks };

const stall STALLS[] = {stall::takes_nothing, stall::blocks};

const char* name_of(stall kind) {
    return kind == stall::blocks ? "blocked writes" : "writes that take nothing";
}

// A board that stalls its pipe from the nth write on.
std::string stalled_pipe(int pipe, int nth, const std::string& serial = "",
                         stall kind = stall::takes_nothing) {
    return R"({"call": "FT_WritePipe", "pipe": )" + std::to_string(pipe) + R"(, "nth": )" +
           std::to_string(nth) +
           (kind == stall::blocks ? R"(, "block": true)" : R"(, "accept": 0)") +
           R"(, "repeat": true)" + (serial.empty() ? "" : R"(, "serial": ")" + serial + "\"") + "}";
}

size_t aborts_of(const std::string& trace, const std::string& pipe) {
    size_t aborts = 0;
    for (const trace_line& line : parse_trace(trace)) {
        if (line.name == "FT_AbortPipe" && line.fields.count("pipe") != 0 &&
            line.fields.at("pipe") == pipe) {
            ++aborts;
        }
    }
    return aborts;
}

std::vector<trace_line> writes_on(const std::string& trace, const std::string& pipe) {
    std::vector<trace_line> writes;
    for (const trace_line& line : parse_trace(trace)) {
        if (line.name == "FT_WritePipe" && line.fields.count("pipe") != 0 &&
            line.fields.at("pipe") == pipe) {
            writes.push_back(line);
        }
    }
    return writes;
}

class Stalls : public ProgrammerRun {
protected:
    std::string started_out(const std::string& image) const {
        return "Reading file " + image +
               "\nPreparing to program 5004 bytes\nRebooting board into bootloader mode.\n"
               "Bootloader loaded, version: 3\nStarting programming\nProgrammed size: 5004\n";
    }
};

TEST_F(Stalls, AStalledDataPipeFailsItsChunkAfterTheLimitWithoutSpinning) {
    const std::string image = make_image(5002);
    for (const stall kind : STALLS) {
        const run_result r = run({image}, R"({"faults": [)" + stalled_pipe(2, 1, "", kind) + "]}");
        EXPECT_EQ(r.out, started_out(image) + expected_progress(0, 1251)) << name_of(kind);
        EXPECT_EQ(r.err, WRITE_FAILED) << name_of(kind);
        EXPECT_EQ(r.status, os_status(-1)) << name_of(kind);
        const std::vector<trace_line> data = writes_on(r.trace, "0x02");
        ASSERT_GE(data.size(), 1u) << name_of(kind);
        if (kind == stall::takes_nothing) {
            // Asked again after a pause, not at once: a few hundred calls in five seconds.
            EXPECT_LT(data.size(), 1000u);
            EXPECT_GE(data.back().t_us - data.front().t_us, 4'900'000) << "gave up too early";
        } else if (testing_timeout_flavour()) {
            // That flavour's write gives up by itself after its time-out, and fails as any
            // failed write does.
            EXPECT_EQ(data.front().status, 19) << "FT_TIMEOUT";
            continue;
        } else {
            // The call hung in the library until its pipe was aborted from another thread: one
            // abort of the restart, one of the stall.
            EXPECT_EQ(data.size(), 1u);
            EXPECT_NE(data.front().status, 0);
            EXPECT_EQ(aborts_of(r.trace, "0x02"), 2u);
        }
        // A board that stopped taking data is not polled for its ready bit.
        for (const trace_line& command : writes_on(r.trace, "0x03")) {
            EXPECT_LT(command.t_us, data.front().t_us) << "polled after the stall";
        }
        EXPECT_EQ(last_call(r.trace), "FT_Close") << name_of(kind);
    }
}

TEST_F(Stalls, AStalledCommandPipeFailsTheRegisterAccess) {
    const std::string image = make_image(5002);
    for (const stall kind : STALLS) {
        // The fourth command is the first write of the handshake, once the bootloader was found.
        const run_result r = run({image}, R"({"faults": [)" + stalled_pipe(3, 4, "", kind) + "]}");
        EXPECT_EQ(r.out, "Reading file " + image +
                             "\nPreparing to program 5004 bytes\nRebooting board into "
                             "bootloader mode.\nBootloader loaded, version: 3\nStarting "
                             "programming\n")
            << name_of(kind);
        EXPECT_EQ(r.err, register_error("REG_CONTROL, CONTROL_PREPARE")) << name_of(kind);
        EXPECT_EQ(r.status, os_status(-200)) << name_of(kind);
        EXPECT_LT(writes_on(r.trace, "0x03").size(), 1000u) << name_of(kind);
    }
}

TEST_F(Stalls, OneStopRequestEndsAStalledWriteAtOnce) {
    const std::string image = make_image(5002);
    for (const stall kind : STALLS) {
        live_run run(dir_, {image}, R"({"faults": [)" + stalled_pipe(2, 1, "", kind) + "]}",
                     output_setup::files);
        ASSERT_TRUE(run.wait_for_output("Programmed size: 5004")) << name_of(kind);
        run.send(SIGINT);
        const run_result r = run.finish();
        EXPECT_EQ(r.status,
                  testing_windows() ? os_status(static_cast<int>(0xC000013A)) : 1000 + SIGINT)
            << name_of(kind);
        EXPECT_EQ(r.err, INTERRUPTED) << name_of(kind);
        EXPECT_EQ(last_call(r.trace), "FT_Close") << name_of(kind);
        // The write began once the board said it was ready, and the program closed the board
        // before the write's own limit of five seconds could end it: on the program's clock, so
        // that neither the start nor the end of a process on a busy machine counts. A machine
        // busy enough may deliver the signal before the write begins, which then never does.
        const std::vector<trace_line> lines = parse_trace(r.trace);
        const auto data = std::find_if(lines.begin(), lines.end(), [](const trace_line& line) {
            return line.name == "FT_WritePipe" && line.fields.count("pipe") != 0 &&
                   line.fields.at("pipe") == "0x02";
        });
        if (data == lines.end()) {
            continue;
        }
        const auto ready =
            std::find_if(std::make_reverse_iterator(data), lines.rend(),
                         [](const trace_line& line) { return line.name == "FT_ReadPipe"; });
        ASSERT_NE(ready, lines.rend()) << name_of(kind);
        EXPECT_LT(lines.back().t_us - ready->t_us, 4'900'000) << name_of(kind);
    }
}

TEST_F(Stalls, AmongSeveralBoardsTheStalledOneFailsAndTheOthersAreProgrammed) {
    flash_per_board_ = true;
    const std::string image = make_image(5002);
    std::string devices;
    for (const char* serial : {"VK000001", "VK000002", "VK000003"}) {
        devices += std::string(devices.empty() ? "" : ", ") + device(BOARD, serial);
    }
    const run_result r = run({image, "--all"}, R"({"devices": [)" + devices + R"(], "faults": [)" +
                                                   stalled_pipe(2, 1, "VK000002") + "]}");
    EXPECT_EQ(r.status, os_status(-1));
    EXPECT_THAT(r.out, HasSubstr("[VK000001] programmed\n[VK000002] failed (status -1): " +
                                 std::string(WRITE_FAILED) +
                                 "[VK000003] programmed\n2 of 3 boards programmed\n"));
    EXPECT_TRUE(flash_of("VK000001") == image_bytes(5002) + std::string(2, '\0'));
    EXPECT_TRUE(flash_of("VK000003") == image_bytes(5002) + std::string(2, '\0'));
}

using ManyBoards = ProgrammerRun;

TEST_F(ManyBoards, SixtyFourBoardsAreProgrammedAtOnce) {
    flash_per_board_ = true;
    const std::string image = make_image(8192);
    std::string devices;
    std::vector<std::string> serials;
    for (int i = 1; i <= 64; ++i) {
        serials.push_back("VK" + std::to_string(100000 + i));
        devices += std::string(devices.empty() ? "" : ", ") + device(BOARD, serials.back());
    }
    const run_result r = run({image, "--all"}, R"({"devices": [)" + devices + "]}");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("64 of 64 boards programmed\n"));
    EXPECT_EQ(r.err, "");
    for (const std::string& serial : serials) {
        EXPECT_TRUE(flash_of(serial) == image_bytes(8192)) << serial;
    }
}

}  // namespace
