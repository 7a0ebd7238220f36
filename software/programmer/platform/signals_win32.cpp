// Console events on Windows: Ctrl-C, Ctrl-Break and closing the console ask the program to stop.
// The console calls the handler on a thread of its own for each event.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/signals.h"
#include "platform/stop_events.h"

namespace {

// The status with which the console ends a program on Ctrl-C.
constexpr UINT INTERRUPTED_BY_CONSOLE = 0xC000013A;
// Windows ends the process a few seconds after a close event's handler was called.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::atomic<DWORD> caught{0};
std::mutex handler_lock;  // held while a request is taken
std::function<void(stop_event)> handler;
std::optional<stop_event> early;  // the first request, while no handler is set
HANDLE cleaned_up = nullptr;

// Events are numbered from 0 (Ctrl-C); stored plus one so that 0 means none.
BOOL WINAPI on_console_event(DWORD console_event) {
    const std::optional<stop_event> event = stop_event_of_console(console_event);
    if (!event) {
        return FALSE;
    }
    DWORD none = 0;
    caught.compare_exchange_strong(none, console_event + 1);
    {
        const std::lock_guard<std::mutex> hold(handler_lock);
        if (handler) {
            handler(*event);
        } else if (early) {
            end_at_once();
        } else {
            early = event;
        }
    }
    if (console_event == CTRL_CLOSE_EVENT && cleaned_up != nullptr) {
        // Returning lets Windows end the process at once: first let the runs close the boards.
        WaitForSingleObject(cleaned_up, CLOSE_GRACE_MS);
    }
    return TRUE;
}

}  // namespace

void prepare_process() {
    cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void on_stop_requests(std::function<void(stop_event)> on_request) {
    const std::lock_guard<std::mutex> hold(handler_lock);
    handler = std::move(on_request);
    if (handler && early) {
        handler(*std::exchange(early, std::nullopt));
    }
}

bool on_terminal_resize(std::function<void()>) {
    return false;
}

int stop_cause() {
    return static_cast<int>(caught.load());
}

// Board threads may be inside the vendor's library: the process must not run its ending there.
void end_at_once() {
    TerminateProcess(GetCurrentProcess(), INTERRUPTED_BY_CONSOLE);
    ExitProcess(INTERRUPTED_BY_CONSOLE);
}

void end_as_stopped(int cause) {
    if (static_cast<DWORD>(cause) == CTRL_CLOSE_EVENT + 1 && cleaned_up != nullptr) {
        SetEvent(cleaned_up);
    }
    ExitProcess(INTERRUPTED_BY_CONSOLE);
}

void release_process() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    on_stop_requests(nullptr);
}
