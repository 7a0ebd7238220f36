// Console events on Windows: Ctrl-C, Ctrl-Break and closing the console ask the program to stop.
// The console calls the handler on a thread of its own for each event.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/signals.h"

namespace {

// The status with which the console ends a program on Ctrl-C.
constexpr UINT INTERRUPTED_BY_CONSOLE = 0xC000013A;
// Windows ends the process a few seconds after a close event's handler was called.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::atomic<DWORD> caught{0};
std::atomic<int> requests{0};
std::mutex handler_lock;
std::function<void(int)> handler;
HANDLE cleaned_up = nullptr;

bool asks_to_stop(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

// Events are numbered from 0 (Ctrl-C); stored plus one so that 0 means none.
BOOL WINAPI on_console_event(DWORD event) {
    if (!asks_to_stop(event)) {
        return FALSE;
    }
    DWORD none = 0;
    caught.compare_exchange_strong(none, event + 1);
    {
        // One request at a time, as on the other platforms.
        const std::lock_guard<std::mutex> hold(handler_lock);
        const int count = requests.fetch_add(1) + 1;
        if (handler) {
            handler(count);
        } else if (count >= 2) {
            end_at_once();
        }
    }
    if (event == CTRL_CLOSE_EVENT && cleaned_up != nullptr) {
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

void on_stop_requests(std::function<void(int count)> on_request) {
    const std::lock_guard<std::mutex> hold(handler_lock);
    handler = std::move(on_request);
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
