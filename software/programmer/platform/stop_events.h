// The requests to stop that the system delivers, in the stop rule's terms.
#pragma once

#include <cstdint>
#include <optional>

#include "stopping/stop_rule.h"

#ifdef _WIN32
inline constexpr stop_platform THIS_PLATFORM = stop_platform::windows;

// A console control event (CTRL_C_EVENT and the others) as a request; none for one that is not.
std::optional<stop_event> stop_event_of_console(unsigned long console_event);

// A message to the program's hidden top-level window, with its wParam, as a request; none for
// any other, and for the end of a session that was called off.
std::optional<stop_event> stop_event_of_message(unsigned int message, uintptr_t wparam);
#else
inline constexpr stop_platform THIS_PLATFORM = stop_platform::posix;

// A signal as a request; none for one that is not.
std::optional<stop_event> stop_event_of_signal(int signal);
#endif
