// The program in the surroundings users run it in: on a terminal, behind a pipe, with closed
// streams, signalled, suspended, or given an image that shrinks under it. Most are the Linux
// process's own surroundings; wine turns SIGINT into the console's Ctrl-C for the Windows build.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"
#include "live_run.h"

namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Compared whole with standard error, so one more line there fails a test. A run that handled its
// stop request prints exactly this.
const char INTERRUPTED[] =
    "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again.\n";

// Skips its tests on Windows, where the signals and closed streams they rely on do not exist in
// the same form. A test that must run on both builds uses ProgrammerRun directly, as
// ConsoleInterrupt does.
class Surroundings : public ProgrammerRun {
protected:
    void SetUp() override {
        if (testing_windows()) {
            GTEST_SKIP() << "the process surroundings of the Linux build";
        }
        // Reached only when the test is not skipped: the skip above returns from this function,
        // and the test body is then not run either.
        ProgrammerRun::SetUp();
    }

    // `bytes` is the padded size, not the file's: the program rounds an image up to whole 4-byte
    // words, so callers pass 5004 for 5002 bytes and 8 for 5.
    std::string prelude(const std::string& image, uint32_t bytes) const {
        return "Reading file " + image + "\nPreparing to program " + std::to_string(bytes) +
               " bytes\nRebooting board into bootloader mode.\n";
    }
};

// True once a GPIO write with levels "0" is in the trace. The stop tests require false, because a
// board left with a partial image must not be started on it.
bool restarted_into_working_image(const std::string& trace) {
    for (const trace_line& line : parse_trace(trace)) {
        // The count comes before at(), which throws for a line without that field.
        if (line.name == "FT_WriteGPIO" && line.fields.count("levels") != 0 &&
            line.fields.at("levels") == "0") {
            return true;
        }
    }
    return false;
}

// Three runs on a terminal: one that succeeds, one whose error goes elsewhere, and one with both
// streams on the terminal. Only a failure may add a line break to the usual output.
TEST_F(Surroundings, OnATerminalMessagesStartALineOfTheirOwn) {
    const std::string image = make_image(5002);
    const std::string started = prelude(image, 5004) +
                                "Bootloader loaded, version: 3\nStarting programming\n"
                                "Programmed size: 5004\n";
    {
        live_run run(dir_, {image}, "", output_setup::terminal_output);
        const run_result r = run.finish();
        EXPECT_EQ(r.out, expected_success_out(image, 5002)) << "a run that succeeds is unchanged";
        EXPECT_EQ(r.status, 0);
    }
    {
        // The second data write fails, so progress stops at 1024 of 1251 words: one 4096-byte
        // chunk is 1024 words and 5004 bytes are 1251.
        live_run run(dir_, {image},
                     R"({"faults": [{"call": "FT_WritePipe", "pipe": 2, "nth": 2, "status": 4}]})",
                     output_setup::terminal_output);
        const run_result r = run.finish();
        // The closing line break ends the open progress line on the terminal, even though the
        // error itself is kept apart in r.err.
        EXPECT_EQ(r.out,
                  started + expected_progress(0, 1251) + expected_progress(1024, 1251) + "\n");
        EXPECT_EQ(r.err, "ERROR: Error writing data. Flashing operation aborted. -1\n");
        EXPECT_EQ(r.status, os_status(-1));
    }
    {
        // With both streams on the terminal the error text arrives in r.out, so it is looked for
        // there, between the prelude and a last line break.
        live_run run(dir_, {image},
                     R"({"faults": [{"call": "FT_WritePipe", "pipe": 3, "nth": 3, "status": 4}]})",
                     output_setup::terminal_both);
        const run_result r = run.finish();
        EXPECT_EQ(r.out, prelude(image, 5004) +
                             register_error("read_register(conn, REG_VERSION, value)") + "\n")
            << "the prompt must not stick to the support address";
        EXPECT_EQ(r.status, os_status(-200));
    }
}

// The ninth command write fails after the first progress line, so the log must show that progress
// before the error. Output still held in a buffer when the error is written would come out after
// it.
TEST_F(Surroundings, BothStreamsInOneLogKeepTheirOrder) {
    const std::string image = make_image(5);
    live_run run(dir_, {image},
                 R"({"faults": [{"call": "FT_WritePipe", "pipe": 3, "nth": 9, "status": 4}]})",
                 output_setup::merged);
    const run_result r = run.finish();
    EXPECT_EQ(r.out, prelude(image, 8) +
                         "Bootloader loaded, version: 3\nStarting programming\nProgrammed size: "
                         "8\n" +
                         expected_progress(0, 2) +
                         register_error("read_register(conn, REG_CONTROL, value)", 2));
    EXPECT_EQ(r.status, os_status(-200));
}

// The signal arrives at three stages: during the restart, between chunks and in the final wait. At
// each one the program has to close the board and then still end by that signal, SIGTERM giving
// 1015 for instance.
TEST_F(Surroundings, AStopSignalClosesTheBoardAndEndsAsTheSignalWould) {
    struct {
        int signal;
        std::string wait_for;  // where in the run the signal arrives
        std::string scenario;
    } const cases[] = {
        {SIGINT, "Rebooting board into bootloader mode.", ""},
        {SIGTERM, "Progress:", R"({"board": {"programming_time_us": 200000}})"},
        {SIGHUP, "Waiting for programmer to finish",
         R"({"board": {"finishing_time_us": 3000000}})"},
    };
    // 20000 bytes make five chunks, so with the slowed board there is still programming to do when
    // the first progress line appears.
    const std::string image = make_image(20000);
    for (const auto& c : cases) {
        live_run run(dir_, {image}, c.scenario, output_setup::files);
        // The signal may be sent only once the run has reached its stage; sent earlier, it would
        // test another one.
        ASSERT_TRUE(run.wait_for_output(c.wait_for)) << c.wait_for;
        run.send(c.signal);
        const run_result r = run.finish();
        EXPECT_EQ(r.status, 1000 + c.signal) << c.wait_for;
        EXPECT_EQ(r.err, INTERRUPTED) << c.wait_for;
        EXPECT_EQ(last_call(r.trace), "FT_Close") << c.wait_for;
        EXPECT_FALSE(restarted_into_working_image(r.trace)) << c.wait_for;
        // The program must leave without waiting for the board: in the last case the board would
        // need three seconds to finish.
        EXPECT_THAT(r.trace, Not(HasSubstr("board finished"))) << c.wait_for;
    }
}

using ConsoleInterrupt = ProgrammerRun;

// Built on ProgrammerRun and not on Surroundings, so that it also runs for the Windows build; only
// the expected status differs between the two.
TEST_F(ConsoleInterrupt, CtrlCClosesTheBoardAndEndsAsTheConsoleWould) {
    const std::string image = make_image(20000);
    live_run run(dir_, {image}, R"({"board": {"programming_time_us": 200000}})",
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Progress:"));
    run.send(SIGINT);
    const run_result r = run.finish();
    // The Windows console ends a program on Ctrl-C with STATUS_CONTROL_C_EXIT.
    EXPECT_EQ(r.status,
              testing_windows() ? os_status(static_cast<int>(0xC000013A)) : 1000 + SIGINT);
    EXPECT_EQ(r.err, INTERRUPTED);
    EXPECT_EQ(last_call(r.trace), "FT_Close");
    EXPECT_FALSE(restarted_into_working_image(r.trace));
}

// The program is stopped while both signals are sent, so they are pending together when it
// continues. Sent to a running program, the first could be handled to its end before the second
// arrives.
TEST_F(Surroundings, ASecondSignalEndsTheProgramAtOnce) {
    const std::string image = make_image(20000);
    live_run run(dir_, {image}, R"({"board": {"programming_time_us": 200000}})",
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Progress:"));
    // Both arrive together once the program runs again.
    run.send(SIGSTOP);
    run.send(SIGINT);
    run.send(SIGTERM);
    run.send(SIGCONT);
    const run_result r = run.finish();
    // Whichever of the two is handled first, the other ends the program by its default action.
    EXPECT_THAT(r.status, AnyOf(1000 + SIGINT, 1000 + SIGTERM));
    // Neither the message nor the closing of the board is reached, which shows that the second
    // signal did not wait for the first one's clean-up.
    EXPECT_EQ(r.err, "");
    EXPECT_NE(last_call(r.trace), "FT_Close");
}

// The reader leaves after a short while, and later writes to the pipe fail. The board must be
// programmed in full all the same; 20000 is a multiple of four, so the flash equals the image
// without padding.
TEST_F(Surroundings, AReaderThatGoesAwayDoesNotEndTheRun) {
    const std::string image = make_image(20000);
    live_run run(dir_, {image}, "", output_setup::pipe_read_briefly);
    const run_result r = run.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.flash == image_bytes(20000)) << "flash differs";
    EXPECT_EQ(last_call(r.trace), "FT_Close");
}

// A newly opened file takes the lowest free descriptor. With the standard streams closed, that can
// be 1 or 2, and a message written there would end up in the trace; the two faults make the
// program report errors of both kinds.
TEST_F(Surroundings, WithClosedStreamsNoMessageLandsInTheLibrarysFiles) {
    const std::string image = make_image(5);
    struct {
        std::string fault;
        int status;
    } const cases[] = {
        {R"({"call": "FT_WritePipe", "pipe": 3, "nth": 3, "status": 4})", -200},
        {R"({"call": "FT_SetGPIOPull", "status": 6})", -1},
    };
    for (const auto& c : cases) {
        live_run run(dir_, {image}, R"({"faults": [)" + c.fault + "]}", output_setup::closed);
        const run_result r = run.finish();
        EXPECT_EQ(r.status, os_status(c.status)) << c.fault;
        EXPECT_THAT(r.trace, Not(HasSubstr("main()"))) << c.fault;
        EXPECT_THAT(r.trace, Not(HasSubstr("Reading file"))) << c.fault;
        EXPECT_EQ(last_call(r.trace), "FT_Close") << c.fault;
    }
}

// Three seconds of suspension fall inside a four-second final wait. On waking, the program must
// not count that time as the board's silence, and must go on polling until the board is done.
TEST_F(Surroundings, ASuspensionIsNotTakenForASilentBoard) {
    const std::string image = make_image(5);
    // Slow replies, so that the suspension most likely falls between a poll and its reply.
    live_run run(dir_, {image},
                 R"({"board": {"finishing_time_us": 4000000, "reply_latency_us": 300000}})",
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Waiting for programmer to finish"));
    run.send(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    run.send(SIGCONT);
    const run_result r = run.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_success_out(image, 5));
    const std::string trace = r.trace;
    const auto finished = trace.find("board finished");
    ASSERT_NE(finished, std::string::npos) << "the wait must last until the board is done";
    // Positions in the trace follow the order of events, so the first write of levels=0 has to
    // stand after the board's own finish.
    EXPECT_LT(finished, trace.find("levels=0")) << "restarted while still programming";
}

// The file is cut to 4096 bytes, exactly the chunk already read, so the next read finds nothing.
// The first chunk stays in the flash, and the run ends with an error and a closed board.
TEST_F(Surroundings, AnImageThatShrinksUnderTheRunEndsIt) {
    const std::string image = make_image(20000);
    // The board takes a second over the first chunk: time enough to shrink the file before the
    // program reads on, even on a loaded machine.
    live_run run(dir_, {image}, R"({"board": {"programming_time_us": 1000000}})",
                 output_setup::files);
    ASSERT_TRUE(run.wait_for_output("Progress:"));
    std::filesystem::resize_file(image, 4096);
    const run_result r = run.finish();
    EXPECT_EQ(r.err, "ERROR: Error reading image file. Programming might not be complete\n");
    EXPECT_EQ(r.status, os_status(-1));
    EXPECT_EQ(r.flash.size(), 4096u);
    EXPECT_EQ(last_call(r.trace), "FT_Close");
}

}  // namespace
