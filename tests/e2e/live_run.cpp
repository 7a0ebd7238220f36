// The live runner: fork and exec with the chosen standard streams, a reader thread for terminals
// and pipes, and signals on request.
#include "live_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// Applies to finish() without an argument. A program still running by then is killed and the test
// fails.
constexpr auto RUN_LIMIT = std::chrono::seconds(120);
// Checked only after a whole block has been stored, so a block that brings five lines at once
// leaves all five in captured_.
constexpr int LINES_BEFORE_LEAVING = 3;

// A terminal that passes bytes through unchanged, so that a test sees exactly what was written.
void open_terminal(int& master, int& slave) {
    // Raw mode turns output processing off; with it on, the terminal would turn each "\n" into
    // "\r\n".
    termios settings{};
    cfmakeraw(&settings);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    if (openpty(&master, &slave, nullptr, &settings, &size) != 0) {
        ADD_FAILURE() << "no terminal could be opened";
    }
}

}  // namespace

live_run::live_run(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::string& scenario, output_setup setup)
    : dir_(dir), setup_(setup) {
    // What an earlier run left must not be taken for this one's.
    for (const char* file : {"trace.txt", "flash.bin", "stdout.txt", "stderr.txt"}) {
        std::filesystem::remove(dir_ / file);
    }
    // Everything the child needs is built before the fork, so that it allocates nothing between
    // fork and exec. The pointers lead into the strings of argv and env, which must stay unchanged
    // until then.
    std::vector<std::string> argv = program_command(dir_);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = program_environment(dir_, scenario);
    std::vector<char*> argv_pointers = exec_pointers(argv);
    std::vector<char*> env_pointers = exec_pointers(env);
    const std::string out_path = (dir_ / "stdout.txt").string();
    const std::string err_path = (dir_ / "stderr.txt").string();

    int terminal = -1;
    int pipe_ends[2] = {-1, -1};
    if (setup == output_setup::terminal_output || setup == output_setup::terminal_both) {
        open_terminal(reader_fd_, terminal);
    } else if (setup == output_setup::pipe_read_briefly && pipe(pipe_ends) == 0) {
        reader_fd_ = pipe_ends[0];
    }
    std::fflush(nullptr);
    child_ = fork();
    if (child_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Merged streams share one descriptor and so one file position. Two separate openings of
        // the file would overwrite each other's text.
        int err = setup == output_setup::merged
                      ? out
                      : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (setup == output_setup::terminal_output || setup == output_setup::terminal_both) {
            setsid();
            out = terminal;
            err = setup == output_setup::terminal_both ? terminal : err;
        } else if (setup == output_setup::pipe_read_briefly) {
            out = pipe_ends[1];
        } else if (setup == output_setup::output_full) {
            // The reader is not used here, so finish() reports the empty stdout.txt opened above
            // as the output.
            out = open("/dev/full", O_WRONLY);
        }
        if (in < 0 || out < 0 || err < 0 || chdir(dir_.c_str()) != 0 || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        // Closed only after the last open, which would otherwise be given the freed numbers 1 and
        // 2.
        if (setup == output_setup::closed) {
            close(1);
            close(2);
        }
        // The child must not keep its copy of the pipe's read end: while one is open, writing does
        // not fail after the reader has left.
        for (int fd = 3; fd < 256; ++fd) {
            close(fd);
        }
        execvpe(argv_pointers[0], argv_pointers.data(), env_pointers.data());
        // Leaves without running the exit handlers copied from the test process; finish() then
        // reports status 127.
        _exit(127);
    }
    // The reader sees the end only when no copy of the writing side is open. Were the parent to
    // keep its own, here or for the pipe below, joining the thread would hang.
    if (terminal >= 0) {
        close(terminal);
    }
    if (pipe_ends[1] >= 0) {
        close(pipe_ends[1]);
    }
    if (reader_fd_ >= 0) {
        reader_ = std::thread(&live_run::read_from, this, reader_fd_);
    }
}

// Covers a test that returns before finish(). The child dies first, since its end is what lets the
// reader stop. After finish(), child_ is -1 and nothing is killed.
live_run::~live_run() {
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void live_run::read_from(int fd) {
    char block[4096];
    int lines = 0;
    for (;;) {
        const ssize_t got = read(fd, block, sizeof block);
        // A pipe ends with 0, while a Linux terminal whose other side has closed fails with an
        // error; both mean the end.
        if (got <= 0) {
            break;
        }
        const std::lock_guard<std::mutex> hold(mutex_);
        for (ssize_t i = 0; i < got; ++i) {
            captured_ += block[i];
            lines += block[i] == '\n';
        }
        if (setup_ == output_setup::pipe_read_briefly && lines >= LINES_BEFORE_LEAVING) {
            break;
        }
    }
    close(fd);
}

std::string live_run::output_so_far() {
    // reader_fd_ keeps its number after the thread has closed it, and from then on only tells that
    // the output is in captured_.
    if (reader_fd_ >= 0) {
        const std::lock_guard<std::mutex> hold(mutex_);
        return captured_;
    }
    return read_whole_file(dir_ / "stdout.txt");
}

// Looks at least once, even with a limit of zero. The text is compared raw: line ends are
// normalised only in finish().
bool live_run::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_so_far().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool live_run::wait_for_error(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (read_whole_file(dir_ / "stderr.txt").find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Must come before finish(), which sets child_ to -1, a value kill takes as every process it may
// signal.
void live_run::send(int signal) const {
    kill(child_, signal);
}

run_result live_run::stop_with(int signal, std::chrono::steady_clock::duration& took) {
    const auto sent = std::chrono::steady_clock::now();
    send(signal);
    run_result result = finish();
    took = std::chrono::steady_clock::now() - sent;
    return result;
}

run_result live_run::finish() {
    return finish(RUN_LIMIT);
}

run_result live_run::finish(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
            ADD_FAILURE() << "the program did not end within " << limit.count() << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child_ = -1;
    // Only after the join is captured_ complete.
    if (reader_.joinable()) {
        reader_.join();
    }
    run_result result;
    // Exit statuses reach 255 at most, so deaths by signal are kept apart from them: SIGKILL, 9,
    // gives 1009.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    result.out = output_so_far();
    result.err = read_whole_file(dir_ / "stderr.txt");
    if (testing_windows()) {
        result.out = unix_line_ends(result.out);
        result.err = unix_line_ends(result.err);
    }
    result.trace = read_whole_file(dir_ / "trace.txt");
    result.flash = read_whole_file(dir_ / "flash.bin");
    return result;
}
