// Whole programming runs against the simulated board: what the user sees, the exit status, what
// the board's flash holds, and the calls and timings the simulation recorded.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using ::testing::ElementsAreArray;

// Rounds the length up to a multiple of 4 and fills with zero bytes, the form in which the tests
// expect an image in flash: 5 bytes become 8, 5002 become 5004. A length that is already a
// multiple of 4, zero included, is left as it is.
std::string padded(std::string bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
}

// Matches the whole event name, so "board start" does not also count a longer name beginning with
// it. A name that never occurs gives 0, which the tests use to prove that something did not
// happen.
size_t count_events(const std::vector<trace_line>& trace, const std::string& name) {
    return static_cast<size_t>(std::count_if(trace.begin(), trace.end(),
                                             [&](const trace_line& l) { return l.name == name; }));
}

// The last bridge call of the run: every failure after the bridge was opened closes it.
std::string last_call(const std::vector<trace_line>& trace) {
    // Walks the trace backwards because board events are mixed in with the bridge calls and may
    // come after the last one. rfind with position 0 can match at the start of the name alone, so
    // it acts as a prefix test.
    for (auto line = trace.rbegin(); line != trace.rend(); ++line) {
        if (line->name.rfind("FT_", 0) == 0) {
            return line->name;
        }
    }
    // An empty name means the run made no bridge call, so a comparison with "FT_Close" fails
    // rather than passes by accident.
    return "";
}

// The GPIO levels written last, "" when none took effect: a refused write leaves the ones before.
std::string levels_left(const std::vector<trace_line>& trace) {
    std::string left;
    for (const trace_line& line : trace) {
        // A write counts when its status is 0. Without that test, a run whose last write was
        // refused would report levels that never reached the board.
        if (line.name == "FT_WriteGPIO" && line.status == 0) {
            left = line.fields.at("levels");
        }
    }
    return left;
}

using ProgrammingRun = ProgrammerRun;

// The sizes cover different edges: 5 bytes need padding, 4096 fill exactly one chunk, 5002 spill
// into a second, padded chunk, and 0x250000 (2424832 bytes) take 592 full chunks.
TEST_F(ProgrammingRun, ProgramsImagesOfEverySizeExactly) {
    for (const uint64_t size : {5u, 4096u, 5002u, 0x250000u}) {
        const std::string image = make_image(size);
        const run_result r =
            run({image}, R"({"board": {"programming_time_us": 300, "finishing_time_us": 20000}})");
        EXPECT_EQ(r.out, expected_success_out(image, size)) << size;
        EXPECT_EQ(r.err, "") << size;
        EXPECT_EQ(r.status, 0) << size;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch,
        // over two million bytes for the largest image.
        EXPECT_TRUE(r.flash == padded(image_bytes(size))) << size << ": flash differs";
        const auto trace = parse_trace(r.trace);
        EXPECT_EQ(count_events(trace, "board violation"), 0u) << size;
        EXPECT_EQ(count_events(trace, "board finished"), 1u) << size;
        // Rounds up to whole chunks: 5 gives 1, 4096 gives 1, 5002 gives 2. The unpadded size is
        // enough here, since 4096 is a multiple of 4 and padding therefore never adds a chunk.
        EXPECT_EQ(count_events(trace, "board chunk"), (size + 4095) / 4096) << size;
    }
}

// Flattens the recorded calls into strings and compares the full sequence, then uses positions in
// that sequence to measure the pauses between calls.
TEST_F(ProgrammingRun, DrivesTheBridgeInOrderWithTheRestartTimings) {
    const std::string image = make_image(5002);
    const run_result r = run({image});
    // Stops the test here on failure, because a run that ended early would make the sequence and
    // timing checks below meaningless.
    ASSERT_EQ(r.status, 0) << r.err;
    const auto trace = parse_trace(r.trace);

    // The bridge calls that set up and restart the board, without the register traffic.
    std::vector<std::string> calls;
    // Runs parallel to calls: times[i] is when calls[i] was made. Both are filled in the same loop
    // pass, and the timing checks rely on the shared index.
    std::vector<int64_t> times;
    for (const trace_line& line : trace) {
        if (line.name.rfind("FT_", 0) != 0 || line.name == "FT_WritePipe" ||
            line.name == "FT_ReadPipe") {
            continue;
        }
        std::string call = line.name;
        // The keys are appended in this fixed order and absent ones are skipped, so a call has one
        // spelling, such as "FT_SetGPIOPull mask=3 pull=8". The expected strings below must keep
        // the same order.
        for (const char* key : {"pipe", "ms", "mask", "pull", "levels", "direction"}) {
            if (line.fields.count(key) != 0) {
                call += std::string(" ") + key + "=" + line.fields.at(key);
            }
        }
        calls.push_back(call);
        times.push_back(line.t_us);
    }
    // The order carries meaning: levels are written before FT_EnableGPIO turns the lines into
    // outputs, and the four pipes are aborted between levels 1 and levels 3. The checks below use
    // positions in this list: 11 is levels=1, 12 the first abort, 16 levels=3, 17 levels=0, 18
    // levels=2 and 19 the close. Adding or removing an entry means renumbering them.
    const std::vector<std::string> expected = {
        "FT_CreateDeviceInfoList",
        "FT_GetDeviceInfoList",
        "FT_Create",
        "FT_SetNotificationCallback",
        "FT_SetPipeTimeout pipe=0x82 ms=" + std::to_string(pipe_timeout_ms(0x82)),
        "FT_SetPipeTimeout pipe=0x02 ms=" + std::to_string(pipe_timeout_ms(0x02)),
        "FT_SetPipeTimeout pipe=0x03 ms=" + std::to_string(pipe_timeout_ms(0x03)),
        "FT_SetPipeTimeout pipe=0x83 ms=" + std::to_string(pipe_timeout_ms(0x83)),
        "FT_SetGPIOPull mask=3 pull=8",
        "FT_WriteGPIO mask=3 levels=2",
        "FT_EnableGPIO mask=3 direction=3",
        "FT_WriteGPIO mask=3 levels=1",
        "FT_AbortPipe pipe=0x82",
        "FT_AbortPipe pipe=0x02",
        "FT_AbortPipe pipe=0x03",
        "FT_AbortPipe pipe=0x83",
        "FT_WriteGPIO mask=3 levels=3",
        "FT_WriteGPIO mask=3 levels=0",
        "FT_WriteGPIO mask=3 levels=2",
        "FT_Close",
    };
    // An assertion rather than an expectation, because the lines below index times up to 19 and
    // would read past its end if calls were missing.
    ASSERT_THAT(calls, ElementsAreArray(expected));

    // Sleeps last at least as long as asked (a millisecond of slack for a coarse timer).
    auto gap_ms = [&](size_t from, size_t to) {
        // Trace times are in microseconds. The limits are one millisecond under the pauses of 300,
        // 1000 and 2000 ms, and there is no upper limit, so a slow machine does not fail the test.
        return static_cast<double>(times[to] - times[from]) / 1000.0;
    };
    EXPECT_GE(gap_ms(11, 12), 299.0) << "held in restart before the pipes are aborted";
    EXPECT_GE(gap_ms(18, 19), 999.0) << "the working image's start-up";
    EXPECT_GE(gap_ms(17, 18), 299.0) << "held in restart before the working image";
    // The bootloader gets 2 s before the first register command.
    int64_t first_command = 0;
    // Looks for the first pipe write after position 16, where levels=3 lets the bootloader start.
    // If none is found, first_command stays 0, the difference turns negative and the check below
    // fails.
    for (const trace_line& line : trace) {
        if (line.name == "FT_WritePipe" && line.t_us > times[16]) {
            first_command = line.t_us;
            break;
        }
    }
    EXPECT_GE(static_cast<double>(first_command - times[16]) / 1000.0, 1999.0);
}

TEST_F(ProgrammingRun, ABootloaderThatAnswersOnlyAfterTheSecondRestartIsProgrammed) {
    const std::string image = make_image(5);
    // The entries in "boots" apply to successive starts: the first stays silent and the second
    // behaves normally. Output must equal that of an ordinary run, so the retry itself is not
    // shown to the user.
    const run_result r = run({image}, R"({"board": {"boots": [{"answers": false}, {}]}})");
    EXPECT_EQ(r.out, expected_success_out(image, 5));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_events(parse_trace(r.trace), "board start"), 3u)
        << "two restarts into the bootloader and one into the working image";
}

TEST_F(ProgrammingRun, ABoardThatIsNoBootloaderAfterTwoRestartsIsRefused) {
    const std::string image = make_image(5);
    const std::string prelude = "Reading file " + image +
                                "\nPreparing to program 8 bytes\nRebooting board into bootloader "
                                "mode.\n";
    // A single entry in "boots" serves both restarts here. The value after "res:" is the 32-bit
    // register printed as signed: 0x4B4C5901 appears as 1263294721, and 0xF0000000 as 4026531840 -
    // 4294967296 = -268435456. In the last case each restart reads id and then mode, so the fourth
    // read is the mode reply of the second restart, and the message comes from that attempt.
    struct {
        const char* what;
        std::string scenario;
        std::string err;
    } const cases[] = {
        {"no answer at all", R"({"board": {"boots": [{"answers": false}]}})",
         "ERROR: Invalid bootloader image. res: -1\n"},
        {"wrong identification", R"({"board": {"boots": [{"id": "0x4B4C5901"}]}})",
         "ERROR: Invalid bootloader image. res: 1263294721\n"},
        {"identification with the top bit", R"({"board": {"boots": [{"id": "0xF0000000"}]}})",
         "ERROR: Invalid bootloader image. res: -268435456\n"},
        {"mode 0 twice", R"({"board": {"boots": [{"mode": 0}]}})",
         "ERROR: Image not in bootloader mode. res: 0\n"},
        {"mode unread on the second restart",
         R"({"board": {"boots": [{"mode": 0}]},
             "faults": [{"call": "FT_ReadPipe", "nth": 4, "status": 4}]})",
         "ERROR: Image not in bootloader mode. res: -2\n"},
    };
    for (const auto& c : cases) {
        const run_result r = run({image}, c.scenario);
        EXPECT_EQ(r.out, prelude) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, os_status(-101)) << c.what;
        const auto trace = parse_trace(r.trace);
        // Both starts are bootloader attempts; a third would mean the run had gone on to the
        // working image. The levels check below agrees, as 3 is what the bootloader restart leaves
        // behind.
        EXPECT_EQ(count_events(trace, "board start"), 2u) << c.what;
        EXPECT_EQ(last_call(trace), "FT_Close") << c.what;
        EXPECT_EQ(levels_left(trace), "3") << c.what;
    }
}

// Faults hit the setup, the bootloader restart and the final restart in turn, and the expected
// output grows with how far the run got. The failed check is printed on standard output, after the
// normal text, while the error stream stays empty.
TEST_F(ProgrammingRun, AFailedBridgeCallPrintsItsStatusAndEnds) {
    const std::string image = make_image(5);
    const std::string prelude = "Reading file " + image + "\nPreparing to program 8 bytes\n";
    const std::string rebooting = prelude + "Rebooting board into bootloader mode.\n";
    const std::string done =
        rebooting +
        "Bootloader loaded, version: 3\nStarting programming\nProgrammed size: "
        "8\n" +
        expected_progress(0, 2) + expected_progress(2, 2) +
        "\n8 bytes were written. Original file size was 8 bytes\nWaiting for "
        "programmer to finish\nProgramming done\nRebooting into working "
        "image\n";
    // Each fault is the inside of a JSON object; the loop adds the braces. A good run writes
    // levels 2, 1, 3, 0, 2 in that order, so refusing write n leaves the levels of write n-1:
    // refusing the third leaves "1", the fifth leaves "0". A fault without "nth" hits the first
    // matching call, hence "" for the first refused write.
    struct {
        const char* fault;
        std::string out;
        std::string check;
        std::string last_levels;  // the GPIO levels written last, "" when none
    } const cases[] = {
        {R"("call": "FT_SetNotificationCallback", "status": 32)", prelude,
         status_check("ft.FT_SetNotificationCallback(", 32), ""},
        {R"("call": "FT_SetPipeTimeout", "pipe": 3, "status": 4)", prelude,
         status_check("ft.FT_SetPipeTimeout(", 4), ""},
        {R"("call": "FT_SetGPIOPull", "status": 6)", prelude,
         status_check("configure_board_lines(conn)", 6), ""},
        {R"("call": "FT_WriteGPIO", "status": 32)", prelude,
         status_check("configure_board_lines(conn)", 32), ""},
        {R"("call": "FT_EnableGPIO", "status": 1)", prelude,
         status_check("configure_board_lines(conn)", 1), "2"},
        {R"("call": "FT_WriteGPIO", "nth": 2, "status": 4)", rebooting,
         status_check("reboot_to_bootloader(conn)", 4), "2"},
        {R"("call": "FT_AbortPipe", "nth": 2, "status": 19)", rebooting,
         status_check("reboot_to_bootloader(conn)", 0x13), "1"},
        {R"("call": "FT_WriteGPIO", "nth": 3, "status": 4)", rebooting,
         status_check("reboot_to_bootloader(conn)", 4), "1"},
        {R"("call": "FT_WriteGPIO", "nth": 4, "status": 32)", done,
         status_check("reboot_to_working_image(conn)", 32), "3"},
        {R"("call": "FT_WriteGPIO", "nth": 5, "status": 32)", done,
         status_check("reboot_to_working_image(conn)", 32), "0"},
    };
    for (const auto& c : cases) {
        const run_result r = run({image}, std::string(R"({"faults": [{)") + c.fault + "}]}");
        EXPECT_EQ(r.out, c.out + c.check) << c.fault;
        EXPECT_EQ(r.err, "") << c.fault;
        EXPECT_EQ(r.status, os_status(-1)) << c.fault;
        const auto trace = parse_trace(r.trace);
        EXPECT_EQ(last_call(trace), "FT_Close") << c.fault;
        EXPECT_EQ(levels_left(trace), c.last_levels) << c.fault;
    }
}

// Status 17 is the one that adds advice on the error stream. The same call failing with status 32,
// in the test above, prints nothing there.
TEST_F(ProgrammingRun, ALibraryThatCannotNotifySaysWhatToChange) {
    const std::string image = make_image(5);
    const run_result r =
        run({image}, R"({"faults": [{"call": "FT_SetNotificationCallback", "status": 17}]})");
    EXPECT_EQ(r.out, "Reading file " + image + "\nPreparing to program 8 bytes\n" +
                         status_check("ft.FT_SetNotificationCallback(", 0x11));
    EXPECT_EQ(r.err,
              "ERROR: The D3XX library or the bridge cannot notify the program of data from the "
              "board: use library release 1.0.4 or later, and a chip configuration with "
              "notifications on both IN channels\n");
    EXPECT_EQ(r.status, os_status(-1));
    EXPECT_EQ(last_call(parse_trace(r.trace)), "FT_Close");
}

TEST_F(ProgrammingRun, AFailedRegisterAccessAfterTheBootloaderWasFoundEnds) {
    const std::string image = make_image(5);
    const std::string found = "Reading file " + image +
                              "\nPreparing to program 8 bytes\nRebooting board into bootloader "
                              "mode.\n";
    const std::string started = found + "Bootloader loaded, version: 3\nStarting programming\n";
    // Command writes in a run: 1 id, 2 mode, 3 version, 4-6 the handshake, 7 size, 8 control,
    // 9 the first ready poll.
    struct {
        // Counts writes on pipe 3 alone, so image data sent on pipe 2 does not shift the numbers.
        // Commands 8 and 9 fail in checks with the same text, and the extra argument 1 or 2 to
        // register_error tells them apart.
        int nth;
        std::string out;
        std::string check;
    } const cases[] = {
        {3, found, register_error("read_register(conn, REG_VERSION, value)")},
        {4, started, register_error("REG_CONTROL, CONTROL_PREPARE")},
        {5, started, register_error("REG_IMAGE_SIZE, total_words * 4")},
        {6, started, register_error("REG_CONTROL, CONTROL_START")},
        {7, started, register_error("read_register(conn, REG_IMAGE_SIZE, value)")},
        {8, started + "Programmed size: 8\n",
         register_error("read_register(conn, REG_CONTROL, value)", 1)},
        {9, started + "Programmed size: 8\n" + expected_progress(0, 2),
         register_error("read_register(conn, REG_CONTROL, value)", 2)},
    };
    for (const auto& c : cases) {
        const std::string scenario = R"({"faults": [{"call": "FT_WritePipe", "pipe": 3, "nth": )" +
                                     std::to_string(c.nth) + R"(, "status": 4}]})";
        const run_result r = run({image}, scenario);
        EXPECT_EQ(r.out, c.out) << c.nth;
        EXPECT_EQ(r.err, c.check) << c.nth;
        // A failed register access ends with -200 and reports on the error stream, unlike the
        // failed bridge calls above, which end with -1 and report on standard output.
        EXPECT_EQ(r.status, os_status(-200)) << c.nth;
        EXPECT_EQ(last_call(parse_trace(r.trace)), "FT_Close") << c.nth;
    }
    // A reply lost in the notified read fails the same way.
    const run_result r = run({image}, R"({"faults": [{"call": "FT_ReadPipe", "nth": 3,
                                          "status": 4}]})");
    // The first two replies answer id and mode, so the third is the version reply, and the output
    // stops at the same place as when command 3 is refused.
    EXPECT_EQ(r.out, found);
    EXPECT_EQ(r.err, register_error("read_register(conn, REG_VERSION, value)"));
    EXPECT_EQ(r.status, os_status(-200));
}

// 5002 bytes are padded to 5004, or 1251 words, sent as 1024 and then 227. The second data write
// fails, yet the bar for word 1024 is still expected, because the error is reported only after the
// bar and the wait for the board.
TEST_F(ProgrammingRun, AFailedChunkWriteIsReportedOnceTheBoardIsReady) {
    const std::string image = make_image(5002);
    const run_result r =
        run({image}, R"({"faults": [{"call": "FT_WritePipe", "pipe": 2, "nth": 2, "status": 4}]})");
    EXPECT_EQ(r.out, "Reading file " + image +
                         "\nPreparing to program 5004 bytes\nRebooting board into bootloader "
                         "mode.\nBootloader loaded, version: 3\nStarting programming\nProgrammed "
                         "size: 5004\n" +
                         expected_progress(0, 1251) + expected_progress(1024, 1251));
    EXPECT_EQ(r.err, "ERROR: Error writing data. Flashing operation aborted. -1\n");
    EXPECT_EQ(r.status, os_status(-1));
    EXPECT_EQ(last_call(parse_trace(r.trace)), "FT_Close");
}

// 9000 bytes make three chunks and need no padding. The cases disturb how data is cut up or framed
// on the way, not its content, so output and flash must match an undisturbed run. With 1000 bytes
// accepted per write, a 4096-byte chunk needs at least five writes, and resending from a wrong
// offset would show up as a flash difference.
TEST_F(ProgrammingRun, ShortWritesTextFramesAndSplitRepliesStillProgramTheImage) {
    const std::string image = make_image(9000);
    struct {
        const char* what;
        std::string scenario;
    } const cases[] = {
        {"short writes on both pipes",
         R"({"board": {"programming_time_us": 500},
             "faults": [{"call": "FT_WritePipe", "pipe": 3, "nth": 5, "accept": 0},
                        {"call": "FT_WritePipe", "pipe": 2, "accept": 1000, "repeat": true},
                        {"call": "FT_WritePipe", "pipe": 3, "accept": 2, "repeat": true}]})"},
        {"text frames and replies split byte by byte",
         R"({"board": {"reply_prefix": "01424f4f54204f4b0055", "notify_max": 1,
                       "programming_time_us": 500}})"},
        {"bursts over 8192 bytes and a banner at start",
         R"({"board": {"reply_prefix": "aa", "reply_prefix_repeat": 9000,
                       "boots": [{"banner": "0142414e4e4552000211223344"}]}})"},
        {"replies on the second IN pipe", R"({"board": {"reply_pipe": "0x83"}})"},
    };
    for (const auto& c : cases) {
        const run_result r = run({image}, c.scenario);
        EXPECT_EQ(r.out, expected_success_out(image, 9000)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(r.flash == padded(image_bytes(9000))) << c.what << ": flash differs";
        EXPECT_EQ(count_events(parse_trace(r.trace), "board violation"), 0u) << c.what;
    }
}

// The file gains 4096 bytes after the first chunk, so a third chunk follows the two that were
// planned. The size announced to the board stays 8192, while 12288 bytes are counted as written.
TEST_F(ProgrammingRun, AnImageThatGrowsWhileSentWarnsOnceAndCompletes) {
    const std::string image = make_image(8192);
    const run_result r = run({image}, R"({"board": {"grow_file": {"path": ")" + image +
                                          R"(", "bytes": 4096, "after_chunks": 1}}})");
    // The closing bar runs past its full width: 3072 words written of 2048 planned is 150%, drawn
    // with 93 cells. It follows the normal bars for words 0, 1024 and 2048.
    std::string overrun = "Progress:  |";
    for (int i = 0; i < 93; ++i) {
        overrun += bar_cell();
    }
    overrun += "|" + std::string(29, ' ') + " 150%\r";
    EXPECT_EQ(r.out, "Reading file " + image +
                         "\nPreparing to program 8192 bytes\nRebooting board into bootloader "
                         "mode.\nBootloader loaded, version: 3\nStarting programming\nProgrammed "
                         "size: 8192\n" +
                         expected_progress(0, 2048) + expected_progress(1024, 2048) +
                         expected_progress(2048, 2048) + overrun +
                         "\n12288 bytes were written. Original file size was 8192 bytes\n"
                         "Waiting for programmer to finish\nProgramming done\nRebooting into "
                         "working image\n");
    EXPECT_EQ(r.err,
              "WARNING: more bytes written than expected. 12288 were written when we expected "
              "8192.\nProgramming procedure might still finish but image might be incorrect.\n");
    // The overrun is a warning, not an error: the run still waits for the board, restarts it and
    // ends with 0.
    EXPECT_EQ(r.status, 0);
}

TEST_F(ProgrammingRun, ABridgeErrorInTheFinalWaitFailsTheRunWithoutARestart) {
    const std::string image = make_image(5);
    const std::string waiting = "Reading file " + image +
                                "\nPreparing to program 8 bytes\nRebooting board into bootloader "
                                "mode.\nBootloader loaded, version: 3\nStarting programming\n"
                                "Programmed size: 8\n" +
                                expected_progress(0, 2) + expected_progress(2, 2) +
                                "\n8 bytes were written. Original file size was 8 bytes\n"
                                "Waiting for programmer to finish\n";
    // Before the wait, as counted above: nine commands, up to the first ready poll, and six
    // replies, to id, mode, version, size, control and that poll.
    const struct {
        // With those counts, reply 7 and command 10 are the first ones of the wait itself. The
        // finishing time of 3 s keeps the board busy, so the fault strikes before it can report
        // that it is done.
        const char* what;
        std::string fault;
    } cases[] = {
        {"a notified read that failed", R"({"call": "FT_ReadPipe", "nth": 7, "status": 4})"},
        {"a command the bridge refused",
         R"({"call": "FT_WritePipe", "pipe": 3, "nth": 10, "status": 4})"},
        {"a board pulled out",
         R"({"call": "FT_WritePipe", "pipe": 3, "nth": 10, "status": 30, "repeat": true})"},
    };
    for (const auto& c : cases) {
        const run_result r = run(
            {image}, R"({"board": {"finishing_time_us": 3000000}, "faults": [)" + c.fault + "]}");
        EXPECT_EQ(r.out, waiting) << c.what;
        EXPECT_EQ(r.err, register_error("CHECK_REGISTER(s, read)")) << c.what;
        EXPECT_EQ(r.status, os_status(-200)) << c.what;
        const auto trace = parse_trace(r.trace);
        // Confirms that the run ended while the board was still finishing, so the failure really
        // fell inside the wait.
        EXPECT_EQ(count_events(trace, "board finished"), 0u) << c.what;
        EXPECT_EQ(levels_left(trace), "3") << c.what << ": not restarted into a half-written image";
        EXPECT_EQ(last_call(trace), "FT_Close") << c.what;
    }
}

// Silence and a bridge error are treated differently in the final wait: a board that merely stops
// replying counts as finished and is restarted, while a failing call, as in the test above, ends
// the run with -200.
TEST_F(ProgrammingRun, ABoardThatStopsAnsweringInTheFinalWaitIsTakenAsDone) {
    const std::string image = make_image(5);
    // Its replies until the wait (id, mode, version, size, control, one ready poll), then none.
    const run_result r = run({image}, R"({"board": {"finishing_time_us": 60000000,
                                          "boots": [{"answered_reads": 6}]}})");
    EXPECT_EQ(r.out, expected_success_out(image, 5));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const auto trace = parse_trace(r.trace);
    // The board would need 60 s to finish and never gets there, so it was the missing replies that
    // ended the wait.
    EXPECT_EQ(count_events(trace, "board finished"), 0u);
    EXPECT_EQ(levels_left(trace), "2") << "restarted into its working image";
}

}  // namespace
