// The console events and window messages by which Windows asks a program to stop.
#include <windows.h>

#include "platform/stop_events.h"

std::optional<stop_event> stop_event_of_console(unsigned long console_event) {
    switch (console_event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return stop_event::interrupt;
        case CTRL_CLOSE_EVENT:
            return stop_event::hang_up;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return stop_event::session_end;
        default:
            return std::nullopt;
    }
}

std::optional<stop_event> stop_event_of_message(unsigned int message, uintptr_t wparam) {
    // The boards are stopped at the query already, as the user asked for the end: once every
    // program has agreed to it, the session ends a few seconds after the end is told.
    if (message == WM_QUERYENDSESSION || (message == WM_ENDSESSION && wparam != FALSE)) {
        return stop_event::session_end;
    }
    return std::nullopt;
}
