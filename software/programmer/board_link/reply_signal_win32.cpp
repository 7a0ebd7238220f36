// Reply signal on an auto-reset event, which remembers a post made before the wait.
#include <windows.h>

#include "board_link/reply_signal.h"

bool reply_signal_open(reply_signal& signal) {
    if (signal.event == nullptr) {
        signal.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    return signal.event != nullptr;
}

void reply_signal_close(reply_signal& signal) {
    if (signal.event != nullptr) {
        CloseHandle(signal.event);
        signal.event = nullptr;
    }
}

void reply_signal_post(reply_signal& signal) {
    SetEvent(signal.event);
}

void reply_signal_wait(reply_signal& signal, std::chrono::milliseconds longest) {
    WaitForSingleObject(signal.event, static_cast<DWORD>(longest.count()));
}
