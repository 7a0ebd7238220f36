// How one board's run ended: the one value that every output form, the summary and the log read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/unit_id_state.h"

struct board_outcome {
    int status = 0;  // 0, or the exit status the run failed with
    // Stopped by an interruption: the board may hold part of an image, and `status` is none of
    // the exit statuses.
    bool interrupted = false;
    std::string failure;  // the whole text of the messages that explain the failure
    std::optional<int32_t> bootloader_version;
    // Whether the final wait saw the board's busy bit clear (false: the board stopped answering
    // first); none when the run did not come out of that wait.
    std::optional<bool> finish_confirmed;
    double seconds = 0;  // from the start of the run to its end, as its time limit counts them
    int attempts = 0;
    bool disconnected = false;  // a bridge call said that the board was unplugged
    // With unit IDs: the board's, what became of it (programmed, released or void), and the
    // SHA-256 of the image as the board was sent it, its ID written in.
    std::string unit_id;
    std::optional<id_state> unit_id_state;
    std::string sent_sha256;
};

// The status that an interruption gives, which no exit status shares: the process then ends as
// the signal would.
inline constexpr int INTERRUPTED_STATUS = 130;

inline bool programmed(const board_outcome& outcome) {
    return !outcome.interrupted && outcome.status == 0;
}

// The text up to its first line feed: what one-line forms show of a failure.
std::string first_line(std::string_view text);

// The text without the line feed that ends it: a whole failure as one JSON string holds it.
std::string without_last_line_feed(std::string_view text);
