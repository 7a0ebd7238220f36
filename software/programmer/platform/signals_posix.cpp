// Signals on POSIX systems: SIGINT, SIGTERM and SIGHUP stop the runs, SIGPIPE is ignored.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "board_link/interruption.h"
#include "platform/signals.h"

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void on_stop_signal(int signal) {
    if (caught.exchange(signal) != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    request_stop();
}

void open_closed_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is this one, since those below it are open by now.
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

}  // namespace

void prepare_process() {
    open_closed_streams();
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // Interrupted calls resume: the run looks at the stop request only where it waits.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

int stop_cause() {
    return caught.load();
}

void end_as_stopped(int cause) {
    std::signal(cause, SIG_DFL);
    std::raise(cause);
    _exit(128 + cause);
}
