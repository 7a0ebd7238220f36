// Stop signals and the terminal's resizes on POSIX systems: blocked in every thread and taken by
// one that waits for them in sigwait, so that a request runs as ordinary code and can wake every
// board's wait, and a resize can wake the painter.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/signals.h"
#include "platform/stop_events.h"

namespace {

// Sent by release_process to the listening thread; from anyone else it keeps its usual effect.
constexpr int RELEASE_SIGNAL = SIGUSR1;

std::atomic<int> caught{0};
std::atomic<bool> releasing{false};
std::mutex handler_lock;  // held while a request is taken
std::function<void(stop_event)> handler;
std::optional<stop_event> early;  // the first request, while no handler is set
std::mutex resize_lock;
std::function<void()> resize_handler;
std::thread listener;

sigset_t taken_signals() {
    sigset_t set;
    sigemptyset(&set);
    // SIGWINCH too: ignored by default, but a blocked signal stays pending for sigwait.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, RELEASE_SIGNAL}) {
        sigaddset(&set, signal);
    }
    return set;
}

[[noreturn]] void die_by(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    _exit(128 + signal);
}

void take_request(int signal) {
    const std::optional<stop_event> event = stop_event_of_signal(signal);
    if (!event) {
        return;
    }
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    const std::lock_guard<std::mutex> hold(handler_lock);
    if (handler) {
        handler(*event);
    } else if (early) {
        end_at_once();
    } else {
        early = event;
    }
}

void listen() {
    const sigset_t set = taken_signals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        if (signal == SIGWINCH) {
            // Under the lock, so that the handler is done with once it is replaced.
            const std::lock_guard<std::mutex> hold(resize_lock);
            if (resize_handler) {
                resize_handler();
            }
            continue;
        }
        if (signal == RELEASE_SIGNAL) {
            if (releasing.load()) {
                return;
            }
            die_by(signal);
        }
        take_request(signal);
    }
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
    // A log past the file size limit fails its write rather than ending the boards mid-image.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every thread started from here on inherits the mask, the library's own threads included.
    const sigset_t set = taken_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    listener = std::thread(listen);
}

void on_stop_requests(std::function<void(stop_event)> on_request) {
    const std::lock_guard<std::mutex> hold(handler_lock);
    handler = std::move(on_request);
    if (handler && early) {
        handler(*std::exchange(early, std::nullopt));
    }
}

bool on_terminal_resize(std::function<void()> resized) {
    const std::lock_guard<std::mutex> hold(resize_lock);
    resize_handler = std::move(resized);
    return true;
}

int stop_cause() {
    return caught.load();
}

void end_at_once() {
    const int cause = caught.load();
    die_by(cause != 0 ? cause : SIGINT);
}

void end_as_stopped(int cause) {
    die_by(cause);
}

void release_process() {
    if (!listener.joinable()) {
        return;
    }
    releasing.store(true);
    pthread_kill(listener.native_handle(), RELEASE_SIGNAL);
    listener.join();
    on_stop_requests(nullptr);
}
