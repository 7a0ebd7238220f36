// What one board's run tells as it goes. The run prints nothing itself: each output form
// implements this interface, a single run's own text being the first.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

enum class run_step { restarting, checking, programming, finishing };

enum class message_kind {
    normal,   // a step of the run
    warning,  // the run goes on
    failure,  // explains the status that finished() then reports
};

class run_report {
public:
    virtual ~run_report() = default;

    // Before the board is opened.
    virtual void started() = 0;
    virtual void step(run_step step) = 0;

    // A message exactly as a single run writes it, on the stream it uses: one or more lines, the
    // last possibly without its line feed.
    virtual void message(out_stream stream, message_kind kind, std::string_view text) = 0;

    virtual void bootloader_found(int32_t version) = 0;

    // One drawing of the progress line: `sent` of `total` words, counted before the chunk just
    // written; once more after the last chunk with the final count.
    virtual void progress_drawn(uint32_t sent, uint32_t total) = 0;

    // The line feed that ends the progress line after its final drawing.
    virtual void progress_ended() = 0;

    // The bootloader took a chunk: `sent` of `total` words are now on the board.
    virtual void chunk_taken(uint32_t sent, uint32_t total) = 0;

    // The end of the run: 0, or the exit status it failed with.
    virtual void finished(int status) = 0;
};
