// The signals that ask a program to stop.
#include <csignal>

#include "platform/stop_events.h"

std::optional<stop_event> stop_event_of_signal(int signal) {
    switch (signal) {
        case SIGINT:
            return stop_event::interrupt;
        case SIGTERM:
            return stop_event::terminate;
        case SIGHUP:
            return stop_event::hang_up;
        default:
            return std::nullopt;
    }
}
