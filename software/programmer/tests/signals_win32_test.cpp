// The Windows side of the stop requests: the end of the session reaches the stop rule through the
// hidden window, which holds the end until the process is released, and which leaves no thread,
// window or window class behind.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/signals.h"

namespace {

size_t threads_of_this_process() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    size_t threads = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            ++threads;
        }
    }
    CloseHandle(snapshot);
    return threads;
}

HWND session_window() {
    return FindWindowW(L"programmer session end", nullptr);
}

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SessionWindow, TellsTheEndOfTheSessionAndHoldsItUntilReleased) {
    const size_t threads_before = threads_of_this_process();
    prepare_process();
    const HWND window = session_window();
    if (window == nullptr && under_wine()) {
        release_process();
        GTEST_SKIP() << "wine makes no window without a display driver: scripts/wine_prefix.sh "
                        "gives the prefix its null driver";
    }
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(threads_of_this_process(), threads_before + 1);

    std::mutex lock;
    std::vector<stop_event> taken;
    on_stop_requests([&](stop_event event) {
        const std::lock_guard<std::mutex> hold(lock);
        taken.push_back(event);
    });
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // Called off by another program: nothing to take.
    EXPECT_EQ(SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    EXPECT_NE(stop_cause(), 0);

    // The session ends once the window has answered: it answers only once released.
    bool answered = false;
    std::thread ending([&] {
        SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        const std::lock_guard<std::mutex> hold(lock);
        answered = true;
    });
    for (;;) {
        const std::lock_guard<std::mutex> hold(lock);
        if (taken.size() == 2) {
            EXPECT_FALSE(answered);
            break;
        }
    }
    release_process();
    ending.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(taken, (std::vector<stop_event>{stop_event::session_end, stop_event::session_end}));

    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(session_window(), nullptr);
    WNDCLASSW type;
    EXPECT_FALSE(GetClassInfoW(GetModuleHandleW(nullptr), L"programmer session end", &type));
    EXPECT_EQ(threads_of_this_process(), threads_before);
}

}  // namespace
