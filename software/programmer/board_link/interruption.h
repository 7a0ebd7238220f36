// A request to stop, made from a signal handler or a console event: the runs end at their next
// wait, never inside a pipe call, so that every connection is closed as a failure closes it.
#pragma once

// Async-signal-safe: only sets a flag.
void request_stop();

bool stop_requested();

// Sleeps for `ms` milliseconds, or less once a stop is requested. Returns false when stopped.
bool pause_unless_stopped(int ms);
