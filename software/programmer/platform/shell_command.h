// A command run through the system's shell, as a user's hook: its output read line by line, and
// it ended with everything it started whenever its caller says so.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"

struct environment_variable {
    std::string name;
    std::string value;  // UTF-8
};

struct shell_command {
    // Given to the shell as it stands (UTF-8): on POSIX `/bin/sh -c TEXT`; on Windows
    // `cmd.exe /d /v:on /s /c "TEXT"`, with the cmd.exe of the system folder.
    std::string text;
    // Added to the program's own environment, each replacing a variable of its name. Values
    // reach the command only this way, never through its text.
    std::vector<environment_variable> variables;
};

// Each line that the command writes to its standard output or error, in the order written (both
// are one pipe), without its line end; a line longer than OUTPUT_LINE_LIMIT bytes comes in
// pieces. UTF-8: on Windows a line that is none is taken to be in the OEM code page, as console
// programs write.
using output_line = std::function<void(std::string_view line)>;

inline constexpr size_t OUTPUT_LINE_LIMIT = 4096;

// One running command. Its standard input is the null device; it inherits no other file or handle
// of the program; it starts with the default signal mask and dispositions on POSIX, in a process
// group of its own (which keeps the terminal's Ctrl-C from it), and on Windows in a job object
// and a console of its own without a window. When the shell ends, whatever it left running is
// ended too.
class shell_process {
public:
    // Starts the command, or fails with the reason it could not be started.
    static result<std::unique_ptr<shell_process>, failure_reason> start(
        const shell_command& command);

    // Ends the command with everything it started if it still runs, and closes everything of it.
    ~shell_process();
    shell_process(const shell_process&) = delete;
    shell_process& operator=(const shell_process&) = delete;

    // Hands its output to `line` until the shell has ended (true: exit_status() is known), until
    // `deadline` has passed or until wake() is called (false). From one thread at a time.
    bool wait(std::chrono::steady_clock::time_point deadline, const output_line& line);

    // From any thread: ends a current or the next wait, which returns false.
    void wake();

    // From any thread, and at once: kills the command and everything it started (its process
    // group, its job). A wait then sees the shell end.
    void end();

    // Once wait() returned true: the shell's exit status; on POSIX a shell killed by signal N
    // gives 128 + N, as a shell shows it.
    int exit_status() const;

    struct state;  // the platform's own

private:
    explicit shell_process(std::unique_ptr<state> s);

    std::unique_ptr<state> state_;
};
