// The console events by which Windows asks a program to stop.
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
