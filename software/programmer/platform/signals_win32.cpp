// Stop requests on Windows: console events, which the console hands to the handler on a thread of
// its own for each, and the end of the session, told to a hidden window on a thread of its own.
// A program that has loaded user32 (the vendor's library may, through SetupAPI) is told of a
// log-off or a shut-down only through a window, and a message-only window is not told at all.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/signals.h"
#include "platform/stop_events.h"

namespace {

// The status with which the console ends a program on Ctrl-C.
constexpr UINT INTERRUPTED_BY_CONSOLE = 0xC000013A;
// Windows ends the process about 5 s after a close, a log-off or a shut-down; the program ends
// within 2 s. The boards, stopped at their next wait, are closed and recorded well before this;
// one that is not by then ends with the process.
constexpr ULONGLONG ENDING_LIMIT_MS = 1800;
constexpr wchar_t WINDOW_CLASS[] = L"programmer session end";

std::atomic<int> caught{0};
std::atomic<bool> releasing{false};
std::mutex handler_lock;  // held while a request is taken
std::function<void(stop_event)> handler;
std::optional<stop_event> early;  // the first request, while no handler is set

// Set by release_process once the boards are closed; without a handle, so none is left open.
SRWLOCK release_lock = SRWLOCK_INIT;
CONDITION_VARIABLE release_told = CONDITION_VARIABLE_INIT;
bool released = false;
// When the first request that Windows ends the process after came, on GetTickCount64's clock.
std::atomic<ULONGLONG> ending_since{0};

HWND window = nullptr;
std::thread window_thread;

void take_request(stop_event event) {
    if (releasing.load()) {
        return;
    }
    // Stored plus one, so that 0 means none.
    int none = 0;
    caught.compare_exchange_strong(none, static_cast<int>(event) + 1);
    const std::lock_guard<std::mutex> hold(handler_lock);
    if (handler) {
        handler(event);
    } else if (early) {
        end_at_once();
    } else {
        early = event;
    }
}

// For a request after whose handler Windows ends the process: returns once the boards are
// closed, or ends the process at the limit.
void hold_until_released() {
    ULONGLONG none = 0;
    ending_since.compare_exchange_strong(none, GetTickCount64());
    const ULONGLONG deadline = ending_since.load() + ENDING_LIMIT_MS;
    AcquireSRWLockExclusive(&release_lock);
    for (ULONGLONG now = GetTickCount64(); !released && now < deadline; now = GetTickCount64()) {
        SleepConditionVariableSRW(&release_told, &release_lock, static_cast<DWORD>(deadline - now),
                                  0);
    }
    const bool closed = released;
    ReleaseSRWLockExclusive(&release_lock);
    if (!closed) {
        end_at_once();
    }
}

BOOL WINAPI on_console_event(DWORD console_event) {
    const std::optional<stop_event> event = stop_event_of_console(console_event);
    if (!event) {
        return FALSE;
    }
    take_request(*event);
    // Returning from a close, a log-off or a shut-down lets Windows end the process at once.
    if (*event != stop_event::interrupt) {
        hold_until_released();
    }
    return TRUE;
}

LRESULT CALLBACK on_window_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (const std::optional<stop_event> event = stop_event_of_message(message, wparam)) {
        take_request(*event);
        if (message == WM_QUERYENDSESSION) {
            return TRUE;
        }
        // The session may end as soon as this returns.
        hold_until_released();
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The hidden window's thread: makes the window, tells `ready`, and runs its messages until
// release_process closes it.
void run_window(HANDLE ready) {
    WNDCLASSW type{};
    type.lpfnWndProc = on_window_message;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = WINDOW_CLASS;
    const bool registered = RegisterClassW(&type) != 0;
    // Top-level, so that the session's end is told to it, and never shown.
    window = registered ? CreateWindowExW(0, WINDOW_CLASS, L"programmer", WS_OVERLAPPED, 0, 0, 0, 0,
                                          nullptr, nullptr, type.hInstance, nullptr)
                        : nullptr;
    const HWND made = window;
    SetEvent(ready);
    if (made != nullptr) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
        if (IsWindow(made)) {
            DestroyWindow(made);
        }
    }
    if (registered) {
        UnregisterClassW(WINDOW_CLASS, type.hInstance);
    }
}

void start_window() {
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) {
        return;
    }
    try {
        window_thread = std::thread(run_window, ready);
        WaitForSingleObject(ready, INFINITE);
    } catch (const std::system_error&) {
        // Without it the console's events still come.
    }
    CloseHandle(ready);
}

void stop_window() {
    if (!window_thread.joinable()) {
        return;
    }
    if (window != nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    window_thread.join();
}

}  // namespace

void prepare_process() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    start_window();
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
    return caught.load();
}

// Board threads may be inside the vendor's library: the process must not run its ending there.
void end_at_once() {
    TerminateProcess(GetCurrentProcess(), INTERRUPTED_BY_CONSOLE);
    ExitProcess(INTERRUPTED_BY_CONSOLE);
}

void end_as_stopped(int) {
    ExitProcess(INTERRUPTED_BY_CONSOLE);
}

void release_process() {
    releasing.store(true);
    AcquireSRWLockExclusive(&release_lock);
    released = true;
    ReleaseSRWLockExclusive(&release_lock);
    WakeAllConditionVariable(&release_told);
    SetConsoleCtrlHandler(on_console_event, FALSE);
    stop_window();
    on_stop_requests(nullptr);
}
