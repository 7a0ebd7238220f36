// What one board's run tells as it goes. The run prints nothing itself: each output form takes
// the events it shows and leaves the others to these empty defaults.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "report/board_outcome.h"

enum class run_step { restarting, checking, programming, finishing };

enum class message_kind {
    normal,   // a step of the run
    warning,  // the run goes on
    failure,  // explains how the run, or an attempt at it, failed
};

class board_events {
public:
    virtual ~board_events() = default;

    // Before the board is opened.
    virtual void started() {}
    virtual void step(run_step) {}

    // A message exactly as a single run writes it, on the stream it uses: one or more lines, the
    // last possibly without its line feed.
    virtual void message(out_stream, message_kind, std::string_view) {}

    virtual void bootloader_found(int32_t) {}

    // One drawing of the progress line: `sent` of `total` words, counted before the chunk just
    // written; once more after the last chunk with the final count.
    virtual void progress_drawn(uint32_t, uint32_t) {}

    // The line feed that ends the progress line after its final drawing.
    virtual void progress_ended() {}

    // The bootloader took a chunk: `sent` of `total` words are now on the board.
    virtual void chunk_taken(uint32_t, uint32_t) {}

    // The board's ready or busy bit has not come for `seconds`: told every second once the wait
    // is long enough to show, and with 0 when the bit came after that.
    virtual void waiting(uint32_t) {}

    // The bit has not come for `seconds`, long enough to warn of: told once a wait.
    virtual void stalled(uint32_t) {}

    // An attempt failed and the board is run again: this is attempt `attempt` of `attempts`.
    virtual void retrying(int, int) {}

    // The end of the board's run, after its connection was closed.
    virtual void finished(const board_outcome&) {}
};
