// Which stop request drains a station, which stops the boards and which ends the program at once:
// one rule, from the platform, what is running, the request and how far stopping had gone, to what
// the request does.
#pragma once

enum class stop_platform { posix, windows };

// What is running: boards chosen at the start (one or several), a station that takes them as
// they are plugged in, or a shift report, which touches no board.
enum class stop_mode { run, station, report };

// A request to stop, by what the user or the system did.
enum class stop_event {
    interrupt,    // Ctrl-C (SIGINT); on Windows Ctrl-Break too
    terminate,    // SIGTERM
    hang_up,      // the terminal went away: SIGHUP; on Windows the console window was closed
    session_end,  // log-off or shut-down (on Windows; elsewhere the system sends SIGTERM)
};

// How far stopping has gone; each stage includes the ones before it.
enum class stop_stage {
    running,   // nothing asked yet
    draining,  // a station takes no more boards and lets those in progress finish
    stopping,  // every board stops at its next wait
};

struct stop_step {
    stop_stage stage = stop_stage::running;  // how far stopping has gone after the request
    bool end_now = false;  // end the program at once, whatever the boards are doing
};

inline bool operator==(const stop_step& a, const stop_step& b) {
    return a.stage == b.stage && a.end_now == b.end_now;
}

// Whether the system ends the process a few seconds after `event`, whatever the program does: on
// Windows a closed console, and a log-off or a shut-down anywhere.
bool process_ends_soon(stop_platform platform, stop_event event);

// What `event` does after `before`. Ctrl-C and SIGTERM each go a stage further, and one that comes
// after the boards were asked to stop ends the program at once. A hang-up on POSIX comes twice when
// a terminal closes (from the shell and from the kernel), so only the first counts. On Windows a
// closed console, a log-off and a shut-down end the process a few seconds later whatever the
// program does: the boards are stopped at once, so that each is closed and recorded in time, and
// nothing further ends the program before that. A report loses nothing by ending at once.
stop_step next_stop(stop_platform platform, stop_mode mode, stop_event event, stop_stage before);
