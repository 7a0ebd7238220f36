// Commands through /bin/sh on POSIX: spawned in a process group of their own with the signal mask
// and dispositions that the program changed for itself put back, their two output streams on one
// pipe, their end seen through a pidfd, and a pipe of our own that wakes the wait.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/output_lines.h"
#include "platform/shell_command.h"

extern char** environ;

namespace {

// Without a pidfd (a kernel before 5.3) the shell's end is looked for this often.
constexpr std::chrono::milliseconds EXIT_LOOK_INTERVAL{50};

std::string reason_of(int error) {
    return std::generic_category().message(error);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

bool named(std::string_view entry, const std::vector<environment_variable>& variables) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::any_of(variables.begin(), variables.end(),
                       [&](const environment_variable& v) { return v.name == name; });
}

std::vector<std::string> environment_of(const std::vector<environment_variable>& variables) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!named(*entry, variables)) {
            entries.emplace_back(*entry);
        }
    }
    for (const environment_variable& v : variables) {
        entries.push_back(v.name + "=" + v.value);
    }
    return entries;
}

// Spawn attributes and file actions, destroyed with their scope.
struct spawn_setup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;

    spawn_setup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;

    // Zero, or the error of the call that failed.
    int prepare(int output) {
        // The program blocks its stop signals in every thread and ignores SIGPIPE and SIGXFSZ;
        // the command must not inherit that.
        sigset_t none;
        sigset_t every;
        sigemptyset(&none);
        sigfillset(&every);
        const auto flags = static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
        for (const int error :
             {posix_spawnattr_setflags(&attributes, flags),
              posix_spawnattr_setpgroup(&attributes, 0),
              posix_spawnattr_setsigmask(&attributes, &none),
              posix_spawnattr_setsigdefault(&attributes, &every),
              posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0),
              posix_spawn_file_actions_adddup2(&actions, output, 1),
              posix_spawn_file_actions_adddup2(&actions, output, 2),
              // Whatever the program or a library opened without O_CLOEXEC stays ours.
              posix_spawn_file_actions_addclosefrom_np(&actions, 3)}) {
            if (error != 0) {
                return error;
            }
        }
        return 0;
    }
};

}  // namespace

struct shell_process::state {
    pid_t pid = -1;
    int output = -1;  // the pipe's read end, not blocking; -1 once read to its end
    int exited = -1;  // a pidfd, readable once the shell has ended; -1 without one
    int wake_read = -1;
    int wake_write = -1;
    line_splitter lines;
    std::mutex mutex;  // keeps a kill from meeting a reaped, perhaps reused, process id
    bool reaped = false;
    int status = 0;

    ~state() {
        for (int* fd : {&output, &exited, &wake_read, &wake_write}) {
            close_fd(*fd);
        }
    }

    void kill_group() {
        const std::lock_guard<std::mutex> hold(mutex);
        if (!reaped && pid > 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
    }

    // Reads what the pipe holds now; closes it at its end.
    void read_output(const output_line& line) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(output, buffer, sizeof buffer);
            if (got > 0) {
                lines.take(std::string_view(buffer, static_cast<size_t>(got)), line);
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got == 0 || errno != EAGAIN) {
                close_fd(output);
            }
            return;
        }
    }

    // Whether the shell has ended, without reaping it.
    bool shell_ended() {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }

    // The shell has ended: what it left running in its group goes with it, and what it wrote
    // before is still in the pipe.
    void conclude(const output_line& line) {
        kill_group();
        int how = 0;
        while (waitpid(pid, &how, 0) < 0 && errno == EINTR) {
        }
        {
            const std::lock_guard<std::mutex> hold(mutex);
            reaped = true;
        }
        status = WIFSIGNALED(how) ? 128 + WTERMSIG(how) : WEXITSTATUS(how);
        if (output >= 0) {
            read_output(line);
            close_fd(output);
        }
        lines.finish(line);
    }
};

shell_process::shell_process(std::unique_ptr<state> s) : state_(std::move(s)) {}

result<std::unique_ptr<shell_process>, failure_reason> shell_process::start(
    const shell_command& command) {
    auto s = std::make_unique<state>();
    int output[2];
    int wake[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return failure_reason{reason_of(errno)};
    }
    s->output = output[0];
    int write_end = output[1];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const failure_reason refused{reason_of(errno)};
        close_fd(write_end);
        return refused;
    }
    s->wake_read = wake[0];
    s->wake_write = wake[1];
    fcntl(s->output, F_SETFL, O_NONBLOCK);

    spawn_setup setup;
    int error = setup.prepare(write_end);
    const std::vector<std::string> entries = environment_of(command.variables);
    std::vector<char*> environment;
    for (const std::string& entry : entries) {
        environment.push_back(const_cast<char*>(entry.c_str()));
    }
    environment.push_back(nullptr);
    char sh[] = "sh";
    char dash_c[] = "-c";
    char* arguments[] = {sh, dash_c, const_cast<char*>(command.text.c_str()), nullptr};
    if (error == 0) {
        error = posix_spawn(&s->pid, "/bin/sh", &setup.actions, &setup.attributes, arguments,
                            environment.data());
    }
    close_fd(write_end);
    if (error != 0) {
        return failure_reason{reason_of(error)};
    }
    s->exited = static_cast<int>(syscall(SYS_pidfd_open, s->pid, 0));
    return std::unique_ptr<shell_process>(new shell_process(std::move(s)));
}

shell_process::~shell_process() {
    state& s = *state_;
    const std::lock_guard<std::mutex> hold(s.mutex);
    if (!s.reaped) {
        kill(-s.pid, SIGKILL);
        kill(s.pid, SIGKILL);
        // Not waited for: a process killed in an uninterruptible wait dies when that ends.
        if (waitpid(s.pid, nullptr, WNOHANG) == s.pid) {
            s.reaped = true;
        }
    }
}

bool shell_process::wait(std::chrono::steady_clock::time_point deadline, const output_line& line) {
    state& s = *state_;
    if (s.reaped) {
        return true;
    }
    for (;;) {
        pollfd fds[3] = {{s.wake_read, POLLIN, 0}, {s.exited, POLLIN, 0}, {s.output, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto timeout = std::max(left, std::chrono::milliseconds(0));
        if (s.exited < 0) {
            timeout = std::min(timeout, EXIT_LOOK_INTERVAL);
        }
        // A descriptor of -1 is left out of the poll.
        const int ready = poll(fds, 3, static_cast<int>(std::min<int64_t>(timeout.count(), 60000)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (s.output >= 0 && fds[2].revents != 0) {
            s.read_output(line);
        }
        if (fds[1].revents != 0 || (s.exited < 0 && s.shell_ended())) {
            s.conclude(line);
            return true;
        }
        if (fds[0].revents != 0) {
            char drained[64];
            while (read(s.wake_read, drained, sizeof drained) > 0) {
            }
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

void shell_process::wake() {
    const char byte = 1;
    // A full pipe already holds a wake.
    [[maybe_unused]] const ssize_t ignored = write(state_->wake_write, &byte, 1);
}

void shell_process::end() {
    state_->kill_group();
}

int shell_process::exit_status() const {
    return state_->status;
}
