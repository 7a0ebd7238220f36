// What a run of boards tells besides each board's own events: every board's form, its end with
// the counts so far and the run's end, and where the boards come and go, as a station has them,
// their arrivals and departures and its own messages. Each form of a run is one of these.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "report/board_events.h"
#include "report/board_label.h"
#include "report/board_outcome.h"
#include "report/summary.h"

// A board that the station leaves alone for as long as it stays in its socket.
struct refused_board {
    board_label board;
    // Another board that reports its serial number; none when the board reports no serial number.
    std::optional<board_label> twin;
};

class run_report {
public:
    virtual ~run_report() = default;

    // The form of one board's run, which lives as long as the run.
    virtual std::unique_ptr<board_events> board_form(const board_label& board) = 0;

    // Whether a failure is followed by the line that says that the board was unplugged, where
    // its bridge told so: among several boards, where the tag alone would not make it plain.
    virtual bool tells_disconnections() const { return true; }

    // A board's run ended with `outcome`; `counts` include it.
    virtual void ended(const board_label&, const board_outcome&, const board_counts&) {}

    // The run ends.
    virtual void finished(const board_counts&) {}

    // What only a station tells.
    virtual void arrived(const board_label&) {}
    virtual void left(const board_label&) {}
    // The station is waiting for boards, programming some, or finishing those it programs.
    virtual void running(size_t, bool) {}
    // The boards refused after a reading of the list, in location order: every one still there.
    virtual void refused(const std::vector<refused_board>&) {}
    // A message of the station's own, or what follows a result, whole lines.
    virtual void message(out_stream, const std::string&) {}
    // After the result of `board`: the last failures in its socket came from `failures`
    // different boards in a row. Said once, until a board is programmed there again.
    virtual void socket_went_bad(const board_label&, size_t) {}
    // Just before finished(): how each socket did, as a table.
    virtual void socket_table(const std::string&) {}
};
