// Console events on Windows: Ctrl-C, Ctrl-Break and closing the console stop the runs.
#include <windows.h>

#include <atomic>

#include "board_link/interruption.h"
#include "platform/signals.h"

namespace {

// The status with which the console ends a program on Ctrl-C.
constexpr UINT INTERRUPTED_BY_CONSOLE = 0xC000013A;
// Windows ends the process a few seconds after a close event's handler was called.
constexpr DWORD CLOSE_GRACE_MS = 4500;

std::atomic<DWORD> caught{0};
HANDLE cleaned_up = nullptr;

// Events are numbered from 0 (Ctrl-C); stored plus one so that 0 means none.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (caught.exchange(event + 1) != 0) {
        return FALSE;
    }
    request_stop();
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

int stop_cause() {
    return static_cast<int>(caught.load());
}

void end_as_stopped(int cause) {
    if (static_cast<DWORD>(cause) == CTRL_CLOSE_EVENT + 1 && cleaned_up != nullptr) {
        SetEvent(cleaned_up);
    }
    ExitProcess(INTERRUPTED_BY_CONSOLE);
}
