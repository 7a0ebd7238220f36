// The output of one board among several when standard output is no terminal: every line whole,
// tagged with the board, and the progress in tenths instead of a bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/board_events.h"
#include "report/colour.h"
#include "report/writer.h"

// `text` with "TAG " before every line and a line feed after the last.
std::string tagged(std::string_view tag, std::string_view text);

// The multiple of 10 that the share of `sent` of `total` words has reached (100 for an empty
// total, beyond 100 once an image that grew overran its size).
uint32_t progress_tenth(uint32_t sent, uint32_t total);

// Tells when a board's share sent reaches a higher multiple of 10 than it last told.
struct tenth_tracker {
    uint32_t last = 0;

    // The new multiple reached, or -1 when there is none.
    int64_t advance(uint32_t sent, uint32_t total);
};

// "Retrying (attempt K of M)", without a line feed.
std::string retry_text(int attempt, int attempts);

// "WARNING: The board has made no progress for N s", without a line feed.
std::string stall_warning(uint32_t seconds);

class tagged_lines : public board_events {
public:
    // A warning's word is coloured on the streams that take colours.
    tagged_lines(std::string tag, report_writer write, colours colour = {});

    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void chunk_taken(uint32_t sent, uint32_t total) override;
    void retrying(int attempt, int attempts) override;
    void stalled(uint32_t seconds) override;

private:
    std::string tag_;
    report_writer write_;
    colours colour_;
    tenth_tracker tenths_;
};
