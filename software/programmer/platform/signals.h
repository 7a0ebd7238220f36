// How the process meets its surroundings: closed standard streams, a reader that goes away, and
// the signals or console events that ask it to stop.
#pragma once

// Called first in main: opens the null device on any standard stream that is closed, so that no
// file opened later lands there; ignores a broken pipe (a failed write changes nothing); and turns
// an interruption into a stop request (a second one ends the process at once).
void prepare_process();

// The signal or console event that asked the program to stop, 0 if none did.
int stop_cause();

// Ends the process as `cause` would have ended it without a handler.
[[noreturn]] void end_as_stopped(int cause);
