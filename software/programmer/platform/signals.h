// How the process meets its surroundings: closed standard streams, a reader that goes away, and
// the signals, console events and window messages that ask it to stop.
#pragma once

#include <functional>

#include "stopping/stop_rule.h"

// Called first in main, before any other thread starts: opens the null device on any standard
// stream that is closed, so that no file opened later lands there; ignores a broken pipe and a
// file grown past its size limit (a failed write changes nothing); and takes the stop requests
// (SIGINT, SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break, closing the console, log-off and
// shut-down) on threads that do nothing else.
void prepare_process();

// What each stop request does: `on_request` is called with it, one call at a time. A request
// made before is passed to it at once, as the first; until one is set, a second request ends the
// process at once.
void on_stop_requests(std::function<void(stop_event)> on_request);

// Has `resized` called, on the thread that takes the stop requests, each time the terminal changes
// size (SIGWINCH), until it is called again with an empty function; once that returns, `resized`
// is not running and will not run. False on Windows, whose console tells no such thing.
bool on_terminal_resize(std::function<void()> resized);

// Whether any request asked the program to stop, and which: a value for end_as_stopped, 0 if none.
int stop_cause();

// Ends the process now, with the first request's signal or status, whatever the boards are doing.
[[noreturn]] void end_at_once();

// Ends the process as `cause` would have ended it without a handler, once the boards are closed.
[[noreturn]] void end_as_stopped(int cause);

// Called last in main, once the boards are closed: lets a handler that holds the process for them
// return, and ends the threads that take the requests.
void release_process();
