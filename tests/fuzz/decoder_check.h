// Checks the reply decoder against a plain reading of the whole stream, for one input that
// describes a sequence of notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The input is a sequence of notifications, each a length byte followed by that many bytes (the
// last one may be cut short). Returns an empty string when every complete reply word reached the
// ring whole and in order and nothing else did, else what went wrong.
std::string check_notification_sequence(const uint8_t* data, size_t size);
