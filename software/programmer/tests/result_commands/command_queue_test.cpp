// The result commands run for real, one at a time in the order of the results, with short limits:
// their output, their warnings, and how the program's end and its stops cut them short.
#include "result_commands/command_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "captured_output.h"
#include "test_commands.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

// Each test's limits: short where a command is meant to meet them, and far beyond any command's
// time where it is not.
result_command_limits limits(std::chrono::milliseconds each = 60s,
                             std::chrono::milliseconds at_end = 60s,
                             std::chrono::milliseconds after_interruption = 60s,
                             size_t waiting_warning = 100) {
    return {each, at_end, after_interruption, waiting_warning};
}

// A command that prints "ran NAME", and before that waits in the helper when HANG is 1.
std::string hanging_or_not() {
    return for_shell(
        "if [ \"$HANG\" = 1 ]; then " + helper_command("true") + "; fi; echo \"ran $NAME\"",
        "(if \"!HANG!\"==\"1\" (" + helper_command("rem") + ")) & echo ran !NAME!");
}

result_job job(const std::string& name, bool hang = false) {
    return {"[" + name + "]", {{"NAME", name}, {"HANG", hang ? "1" : "0"}}};
}

// The process id in the helper's line, tagged with `tag`; 0 before it came.
int helper_in(const captured_output& out, const std::string& tag) {
    const std::string text = out.on(out_stream::error);
    const std::string line = tag + " " + HELPER_LINE;
    const size_t at = text.find(line);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + line.size());
}

// Waits until the helper tagged `tag` said who it is; the bound is far beyond what it takes.
int wait_for_helper(const captured_output& out, const std::string& tag) {
    for (size_t writes = 1;; ++writes) {
        if (const int id = helper_in(out, tag)) {
            return id;
        }
        if (!out.wait_for_writes(writes, 60s)) {
            ADD_FAILURE() << out.on(out_stream::error);
            return 0;
        }
    }
}

// What was said after the helper tagged `tag` said who it is.
std::string after_helper(const captured_output& out, const std::string& tag) {
    const std::string text = out.on(out_stream::error);
    const size_t at = text.find(tag + " " + HELPER_LINE);
    return at == std::string::npos ? text : text.substr(text.find('\n', at) + 1);
}

// `text` without the lines tagged `tag`: what the helper's test binary says of itself.
std::string without_lines_of(const std::string& text, const std::string& tag) {
    std::string kept;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        if (text.compare(at, tag.size() + 1, tag + " ") != 0) {
            kept += text.substr(at, end - at);
        }
        at = end;
    }
    return kept;
}

// Whether the process with this id has ended, waited for up to a minute.
bool ended(int pid) {
#ifdef _WIN32
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return true;
    }
    const bool done = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return done;
#else
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return true;
    }
    pollfd end{fd, POLLIN, 0};
    const bool done = poll(&end, 1, 60000) == 1;
    close(fd);
    return done;
#endif
}

TEST(ResultCommands, EachResultsCommandRunsInTurnWithItsVariablesAndItsLinesTagged) {
    captured_output out;
    {
        result_commands commands(hanging_or_not(), out.writer(), {}, limits());
        for (const char* name : {"A3 VK1", "A4 VK2", "A3 VK3"}) {
            commands.add(job(name));
        }
        commands.finish();
    }
    EXPECT_EQ(out.on(out_stream::error),
              "[A3 VK1] ran A3 VK1\n[A4 VK2] ran A4 VK2\n[A3 VK3] ran A3 VK3\n");
    EXPECT_EQ(out.on(out_stream::output), "");
}

TEST(ResultCommands, AFailingCommandIsWarnedOfAndTheNextRuns) {
    captured_output out;
    {
        result_commands commands(for_shell("echo \"$NAME\"; [ \"$NAME\" = good ] || exit 3",
                                           "echo !NAME!& if not \"!NAME!\"==\"good\" exit 3"),
                                 out.writer(), {}, limits());
        commands.add({"[A]", {{"NAME", "bad"}}});
        commands.add({"[B]", {{"NAME", "good"}}});
        commands.finish();
    }
    EXPECT_EQ(out.on(out_stream::error),
              "[A] bad\nWARNING: The result command for [A] ended with status 3\n[B] good\n");
}

TEST(ResultCommands, ACommandThatCannotStartIsWarnedOf) {
    captured_output out;
#ifdef _WIN32
    // Longer than any command line that Windows takes.
    const std::string command = "echo " + std::string(40000, 'x');
    const std::vector<environment_variable> variables;
#else
    // A variable longer than the system lets a program start with.
    const std::string command = "echo never";
    const std::vector<environment_variable> variables = {{"HUGE", std::string(200000, 'x')}};
#endif
    {
        result_commands commands(command, out.writer(), {}, limits());
        commands.add({"[A3 VK1]", variables});
        commands.finish();
    }
    const std::string said = out.on(out_stream::error);
    const std::string warning = "WARNING: The result command for [A3 VK1] could not be started: ";
    EXPECT_EQ(said.rfind(warning, 0), 0u) << said;
    EXPECT_GT(said.size(), warning.size() + 1) << said;
    EXPECT_EQ(said.back(), '\n');
}

TEST(ResultCommands, ACommandThatHangsIsEndedWithItsChildrenAfterItsLimitAndTheNextRuns) {
    captured_output out;
    {
        result_commands commands(hanging_or_not(), out.writer(), {}, limits(300ms));
        commands.add(job("A", true));
        commands.add(job("B"));
        commands.finish();
    }
    // The limit may have passed before the helper said who it is: then no line of it follows.
    if (const int helper = helper_in(out, "[A]")) {
        EXPECT_TRUE(ended(helper));
    }
    EXPECT_EQ(without_lines_of(after_helper(out, "[A]"), "[A]"),
              "WARNING: The result command for [A] was ended after 1 s\n[B] ran B\n");
}

TEST(ResultCommands, FallingBehindIsSaidOnceAndTheEndsLimitEndsTheRest) {
    captured_output out;
    {
        result_commands commands(hanging_or_not(), out.writer(), {}, limits(60s, 300ms, 60s, 2));
        commands.add(job("A", true));
        wait_for_helper(out, "[A]");
        for (const char* name : {"B", "C", "D", "E"}) {
            commands.add(job(name));
        }
        commands.finish();
    }
    EXPECT_TRUE(ended(helper_in(out, "[A]")));
    EXPECT_EQ(after_helper(out, "[A]"),
              "WARNING: The result commands are falling behind (3 waiting)\n"
              "WARNING: The result commands did not finish within 1 s; the one for [A] was ended "
              "and 4 were not run\n");
}

TEST(ResultCommands, AfterAnInterruptionEachCommandStillRunsForItsShortLimit) {
    captured_output out;
    stop_source interruptions;
    {
        result_commands commands(hanging_or_not(), out.writer(), {interruptions.get_token(), {}},
                                 limits(60s, 60s, 300ms));
        commands.add(job("A", true));
        wait_for_helper(out, "[A]");
        interruptions.request_stop();
        commands.add(job("B", true));
        commands.add(job("C"));
        // Without the end's limit: each of them runs.
        commands.finish();
    }
    const std::string said = out.on(out_stream::error);
    EXPECT_TRUE(ended(helper_in(out, "[A]")));
    // B's limit may have passed before its helper said who it is.
    if (const int helper = helper_in(out, "[B]")) {
        EXPECT_TRUE(ended(helper));
    }
    const size_t a = said.find("WARNING: The result command for [A] was ended after 1 s\n");
    const size_t b = said.find("WARNING: The result command for [B] was ended after 1 s\n");
    const size_t c = said.find("[C] ran C\n");
    EXPECT_LT(a, b) << said;
    EXPECT_LT(b, c) << said;
    EXPECT_NE(c, std::string::npos) << said;
}

TEST(ResultCommands, AFurtherRequestEndsTheRunningCommandBeforeItReturnsAndRunsNoOther) {
    captured_output out;
    stop_source at_once;
    {
        result_commands commands(hanging_or_not(), out.writer(), {{}, at_once.get_token()},
                                 limits());
        commands.add(job("A", true));
        wait_for_helper(out, "[A]");
        commands.add(job("B"));
        commands.add(job("C"));
        at_once.request_stop();
        // Killed by now, whatever the queue's thread is doing.
        EXPECT_TRUE(ended(helper_in(out, "[A]")));
        commands.add(job("D"));
        commands.finish();
    }
    EXPECT_EQ(after_helper(out, "[A]"),
              "WARNING: The result commands were stopped; the one for [A] was ended and 2 were "
              "not run\n");
}

TEST(ResultCommands, WithoutTheEndsWaitTheRunningCommandIsEndedAndNothingSaid) {
    captured_output out;
    int helper = 0;
    {
        result_commands commands(hanging_or_not(), out.writer(), {}, limits());
        commands.add(job("A", true));
        commands.add(job("B"));
        helper = wait_for_helper(out, "[A]");
    }
    EXPECT_TRUE(ended(helper));
    EXPECT_EQ(after_helper(out, "[A]"), "");
}

}  // namespace
