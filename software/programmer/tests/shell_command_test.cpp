// Commands run for real through the system's shell: their output, their status, their
// environment, what they inherit, and their end with everything they started.
#include "platform/shell_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "result_checks.h"
#include "scratch_folder.h"
#include "test_commands.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Longer than any of these commands takes on a loaded machine: a bound, never a measure.
constexpr auto PATIENCE = 60s;

struct ran {
    std::vector<std::string> lines;
    int status = 0;
};

ran run(const shell_command& command) {
    result<std::unique_ptr<shell_process>, failure_reason> started = shell_process::start(command);
    EXPECT_TRUE(succeeded(started));
    const std::unique_ptr<shell_process> process = started ? std::move(started.value()) : nullptr;
    ran result;
    if (process == nullptr) {
        return result;
    }
    EXPECT_TRUE(process->wait(steady::now() + PATIENCE,
                              [&](std::string_view line) { result.lines.emplace_back(line); }));
    result.status = process->exit_status();
    // Once it has ended, it stays ended.
    EXPECT_TRUE(process->wait(steady::now(), [](std::string_view) {}));
    EXPECT_EQ(process->exit_status(), result.status);
    return result;
}

ran run(const std::string& text, std::vector<environment_variable> variables = {}) {
    return run(shell_command{text, std::move(variables)});
}

void set_own_variable(const char* name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// The end of another process, waited for: true once it has ended.
bool ends_within(int pid, std::chrono::seconds limit) {
#ifdef _WIN32
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return true;  // gone already
    }
    const bool ended =
        WaitForSingleObject(process, static_cast<DWORD>(limit.count() * 1000)) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return true;  // gone already
    }
    pollfd ended{fd, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(limit.count() * 1000));
    close(fd);
    return ready == 1;
#endif
}

TEST(ShellCommand, BothStreamsComeLineByLineInTheOrderWritten) {
    const ran r = run(for_shell("echo out; echo err >&2; echo; printf 'no line end'",
                                "echo out& (echo err)>&2& echo.& echo no line end"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"out", "err", "", "no line end"}));
    EXPECT_EQ(r.status, 0);
}

TEST(ShellCommand, TheStatusIsTheShells) {
    EXPECT_EQ(run("exit 3").status, 3);
    EXPECT_EQ(run(for_shell("false", "exit /b 1")).status, 1);
#ifndef _WIN32
    // Killed by a signal: as the shell itself shows it.
    EXPECT_EQ(run("kill -TERM $$").status, 128 + SIGTERM);
#endif
}

TEST(ShellCommand, TheVariablesReachTheCommandBesideTheProgramsOwn) {
    set_own_variable("PROGRAMMER_TEST_INHERITED", "inherited");
    set_own_variable("PROGRAMMER_TEST_REPLACED", "old");
    const ran r =
        run(for_shell("echo \"[$PROGRAMMER_TEST_VALUE]\"; echo \"[$PROGRAMMER_TEST_REPLACED]\";"
                      " echo \"[$PROGRAMMER_TEST_INHERITED]\";"
                      " echo \"[${PROGRAMMER_TEST_EMPTY-unset}]\"",
                      "echo [!PROGRAMMER_TEST_VALUE!]& echo [!PROGRAMMER_TEST_REPLACED!]&"
                      " echo [!PROGRAMMER_TEST_INHERITED!]&"
                      " if defined PROGRAMMER_TEST_EMPTY (echo []) else (echo [unset])"),
            {{"PROGRAMMER_TEST_VALUE", "a value with spaces, Prüfung"},
             {"PROGRAMMER_TEST_REPLACED", "new"},
             {"PROGRAMMER_TEST_EMPTY", ""}});
    EXPECT_EQ(r.lines, (std::vector<std::string>{"[a value with spaces, Prüfung]", "[new]",
                                                 "[inherited]", "[]"}));
    set_own_variable("PROGRAMMER_TEST_INHERITED", nullptr);
    set_own_variable("PROGRAMMER_TEST_REPLACED", nullptr);
}

TEST(ShellCommand, AValueHoldingShellSyntaxRunsNothing) {
    const scratch_folder folder;
    const std::string ran_file = folder.path("ran");
    // In the environment only: expanded where the command names it, never parsed as its text.
    // cmd expands !VAR! only once it has parsed the line.
    const std::string value = for_shell("$(touch '" + ran_file + "')`touch '" + ran_file +
                                            "'`; touch '" + ran_file + "' & echo ran",
                                        "VK&echo ran>\"" + ran_file + "\"|echo ran");
    const ran r =
        run(for_shell("echo \"$SERIAL\"; echo $SERIAL", "echo !SERIAL!"), {{"SERIAL", value}});
#ifdef _WIN32
    EXPECT_EQ(r.lines, std::vector<std::string>{value});
#else
    EXPECT_EQ(r.lines, (std::vector<std::string>{value, value}));
#endif
    EXPECT_FALSE(std::filesystem::exists(path_of_utf8(ran_file)));
}

TEST(ShellCommand, StandardInputIsTheNullDevice) {
    // A command that reads its input ends at once instead of waiting for a terminal or a pipe.
    const ran r = run(for_shell("cat; echo read to its end", "findstr x& echo read to its end"));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"read to its end"}));
}

TEST(ShellCommand, ACommandThatCannotStartSaysWhy) {
#ifdef _WIN32
    // Longer than any command line that Windows takes.
    const shell_command command{"echo " + std::string(40000, 'x'), {}};
#else
    // A variable longer than the system lets a program start with.
    const shell_command command{"echo never", {{"HUGE", std::string(200000, 'x')}}};
#endif
    const std::optional<std::string> reason = reason_of_failure(shell_process::start(command));
    ASSERT_NE(reason, std::nullopt);
    EXPECT_FALSE(reason->empty());
}

// Starts the helper through the shell; returns once it has said its process id.
std::unique_ptr<shell_process> start_helper(int& helper, std::vector<std::string>& lines) {
    result<std::unique_ptr<shell_process>, failure_reason> started =
        shell_process::start({helper_command(), {}});
    EXPECT_TRUE(succeeded(started));
    std::unique_ptr<shell_process> process = started ? std::move(started.value()) : nullptr;
    helper = 0;
    if (process == nullptr) {
        return process;
    }
    const auto seen = [&](std::string_view line) {
        lines.emplace_back(line);
        if (line.rfind(HELPER_LINE, 0) == 0) {
            helper = std::atoi(std::string(line.substr(sizeof HELPER_LINE - 1)).c_str());
            process->wake();
        }
    };
    while (helper == 0 && !process->wait(steady::now() + PATIENCE, seen)) {
    }
    EXPECT_NE(helper, 0);
    return process;
}

TEST(ShellCommand, EndKillsTheCommandWithEverythingItStarted) {
    int helper = 0;
    std::vector<std::string> lines;
    const std::unique_ptr<shell_process> process = start_helper(helper, lines);
    ASSERT_NE(process, nullptr);
    // A command that hangs is still running when its short limit passes.
    EXPECT_FALSE(process->wait(steady::now() + 100ms,
                               [&](std::string_view line) { lines.emplace_back(line); }));
    process->end();
    EXPECT_TRUE(process->wait(steady::now() + PATIENCE, [](std::string_view) {}));
    EXPECT_NE(process->exit_status(), 0);
    EXPECT_TRUE(ends_within(helper, PATIENCE));
    for (const std::string& line : lines) {
        EXPECT_NE(line, "after");
    }
}

TEST(ShellCommand, AnEndFromAnotherThreadEndsAWaitAtOnce) {
    int helper = 0;
    std::vector<std::string> lines;
    const std::unique_ptr<shell_process> process = start_helper(helper, lines);
    ASSERT_NE(process, nullptr);
    std::thread stopper([&] { process->end(); });
    EXPECT_TRUE(process->wait(steady::now() + PATIENCE, [](std::string_view) {}));
    stopper.join();
    EXPECT_TRUE(ends_within(helper, PATIENCE));
}

TEST(ShellCommand, WhatTheShellLeavesRunningEndsWithIt) {
    // The shell starts the helper without waiting for it, and ends once the helper has said who
    // it is; the helper does not wait out its minute.
    const scratch_folder folder;
    const std::string id_file = folder.path("helper id");
    const ran r =
        run(for_shell(helper_run(SAY_ID_AND_WAIT) + " >/dev/null & " + helper_run(WAIT_FOR_ID_FILE),
                      helper_run(SAY_ID_AND_WAIT, "start /b \"\" ") + " >NUL & " +
                          helper_run(WAIT_FOR_ID_FILE)),
            {{HELPER_ID_FILE, id_file}});
    EXPECT_EQ(r.status, 0);
    int helper = 0;
    std::ifstream(path_of_utf8(id_file)) >> helper;
    ASSERT_NE(helper, 0);
    EXPECT_TRUE(ends_within(helper, PATIENCE));
}

#ifdef _WIN32
TEST(ShellCommand, TheShellIsTheSystemsNeverACmdExeInTheCurrentFolderOrOnThePath) {
    const scratch_folder folder;
    const std::filesystem::path planted = path_of_utf8(folder.path("cmd.exe"));
    std::filesystem::copy_file(path_of_utf8(test_binary()), planted);
    const std::filesystem::path before = std::filesystem::current_path();
    wchar_t path[32767];
    const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32767);
    const std::wstring own_path(path, length);
    std::filesystem::current_path(planted.parent_path());
    SetEnvironmentVariableW(L"PATH", (planted.parent_path().wstring() + L";" + own_path).c_str());
    // Were the planted one run, it would say so instead.
    const ran r = run("echo the system's shell", {{HELPER_MODE, SAY_NOT_THE_SHELL}});
    SetEnvironmentVariableW(L"PATH", own_path.c_str());
    std::filesystem::current_path(before);
    EXPECT_EQ(r.lines, std::vector<std::string>{"the system's shell"});
}
#else
TEST(ShellCommand, StartsWithDefaultSignalsInAGroupOfItsOwnAndNoneOfOurFiles) {
    // As the program runs: its stop signals blocked in every thread, a broken pipe ignored, and
    // a file opened without O_CLOEXEC.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
        sigaddset(&stops, signal);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const auto broken_pipe = std::signal(SIGPIPE, SIG_IGN);
    const int ours = open("/dev/null", O_RDONLY);
    // Read by the shell's own builtins: a shell blocks every signal for a moment when it starts
    // another program.
    const ran r =
        run("while read -r key value; do case $key in SigBlk:|SigIgn:) echo \"$key $value\";;"
            " esac; done < /proc/$$/status;"
            " read -r _ _ _ _ group _ < /proc/$$/stat;"
            " [ \"$group\" = $$ ] && echo its own group;"
            " [ -e /proc/$$/fd/" +
            std::to_string(ours) + " ] && echo inherited || echo not inherited");
    close(ours);
    std::signal(SIGPIPE, broken_pipe);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0], "SigBlk: 0000000000000000");
    // None of the standard signals is ignored. glibc's spawn leaves its own two internal ones
    // (32 and 33) ignored, which its programs set up again for themselves.
    ASSERT_EQ(r.lines[1].rfind("SigIgn: ", 0), 0u);
    EXPECT_EQ(std::stoull(r.lines[1].substr(8), nullptr, 16) & 0x7FFFFFFFu, 0u) << r.lines[1];
    EXPECT_EQ(r.lines[2], "its own group");
    EXPECT_EQ(r.lines[3], "not inherited");
}
#endif

}  // namespace
