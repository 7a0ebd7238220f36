// Starts the build under test in surroundings a plain run does not give it: on a terminal, behind a
// pipe whose reader goes away, with its standard streams closed, or signalled while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

enum class output_setup {
    files,              // standard output and standard error to files of their own
    merged,             // both to one file, as `2>&1 >log` does
    closed,             // both closed
    terminal_output,    // standard output on a terminal, standard error to a file
    terminal_both,      // both on one terminal
    pipe_read_briefly,  // standard output into a pipe whose reader leaves after a few lines
    output_full,        // standard output on /dev/full, which takes no byte
};

class live_run {
public:
    live_run(const std::filesystem::path& dir, const std::vector<std::string>& args,
             const std::string& scenario, output_setup setup);
    ~live_run();
    live_run(const live_run&) = delete;
    live_run& operator=(const live_run&) = delete;

    // Waits until standard output (or the terminal) shows `text`; false after `limit`.
    bool wait_for_output(const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

    // Waits until standard error, written to its file, shows `text`; false after `limit`.
    bool wait_for_error(const std::string& text,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

    void send(int signal) const;

    // The program's process, for a test that changes its limits while it runs, or looks at its
    // state under /proc (under wine too).
    pid_t pid() const { return child_; }

    // What standard output (or the terminal) shows so far.
    std::string output() { return output_so_far(); }

    // Sends `signal` and waits for the end; `took` is how long the program then needed to end.
    run_result stop_with(int signal, std::chrono::steady_clock::duration& took);

    // Waits for the end (killing the program after a generous limit) and collects what it left.
    // `out` holds the terminal's or the merged file's bytes in those setups.
    run_result finish();
    // As finish, with a limit of the test's own for a program that is expected to end soon.
    run_result finish(std::chrono::seconds limit);

private:
    std::string output_so_far();
    void read_from(int fd);

    std::filesystem::path dir_;
    output_setup setup_;
    pid_t child_ = -1;
    int reader_fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string captured_;
};
