// The station's output forms.
#include "report/station_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "report/device_text.h"
#include "report/socket_warning.h"
#include "report/summary.h"
#include "report/tagged_lines.h"

namespace {

// Shows a station's work in two ways, as lines that can go to a file and as rows on a terminal. In
// station_lines, the boards' forms and the station's messages pass through one locked write, and a
// flag tells whether the counts line is still last, so that finished does not repeat it. In
// station_rows, events alter rows keyed by location inside rows_.change, and status_line words the
// line above them from status_. There a table is only kept until finished writes it, so
// socket_table must be called first.
std::string socket_name(const board_label& board) {
    return board.slot ? *board.slot : std::to_string(board.location);
}

// The row of the socket at `location`, named after it until it has a name of its own.
board_row& socket_at(terminal_rows::keyed_rows& rows, uint32_t location) {
    // An existing row is left as it is, so a socket keeps its last result and its fixture mark
    // from one board to the next.
    const auto [found, fresh] = rows.try_emplace(location);
    if (fresh) {
        found->second.socket = std::to_string(location);
        found->second.empty = true;
    }
    return found->second;
}

}  // namespace

station_lines::station_lines(report_writer write, colours colour)
    : write_(std::move(write)), colour_(colour) {}

void station_lines::write(out_stream stream, std::string_view text) {
    // Under the lock, so that whether the counts came last is true of what was written.
    const std::lock_guard<std::mutex> hold(mutex_);
    if (stream == out_stream::output) {
        counts_last_ = false;
    }
    write_(stream, text);
}

// The form writes through this object's write, not write_, so that its lines take the lock and
// clear counts_last_. It holds a pointer to this report, which must outlive it.
std::unique_ptr<board_events> station_lines::board_form(const board_label& board) {
    return std::make_unique<tagged_lines>(
        tag_of(board), [this](out_stream stream, std::string_view text) { write(stream, text); },
        colour_);
}

void station_lines::arrived(const board_label& board) {
    write(out_stream::output, tagged(tag_of(board), "arrived"));
}

void station_lines::left(const board_label& board) {
    write(out_stream::output, tagged(tag_of(board), "left"));
}

void station_lines::ended(const board_label& board, const board_outcome& outcome,
                          const board_counts& counts) {
    // Locks here and calls write_ directly, since write would lock the same non-recursive mutex
    // again. Result and counts go out in one call, so no other board's line comes between them.
    const std::lock_guard<std::mutex> hold(mutex_);
    write_(out_stream::output,
           result_line(tag_of(board), outcome, colour_.output) + counts_text(counts) + "\n");
    counts_last_ = true;
}

void station_lines::message(out_stream stream, const std::string& text) {
    write(stream, with_warnings_coloured(text, colour_.on(stream)));
}

void station_lines::socket_went_bad(const board_label& board, size_t failures) {
    message(out_stream::error, socket_warning_text(board.location, board.slot, failures));
}

void station_lines::socket_table(const std::string& table) {
    if (table.empty()) {
        return;
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    write_(out_stream::output, table);
    counts_last_ = false;
}

void station_lines::finished(const board_counts& counts) {
    bool written = false;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        written = counts_last_;
    }
    // Standard output written after the last result, such as a table, cleared the flag; the counts
    // are then said again to end the output.
    if (!written) {
        write_(out_stream::output, counts_text(counts) + "\n");
    }
}

// The writer is copied into write_ before out is moved into rows_; this order comes from the
// members' declarations, not from this list.
station_rows::station_rows(uint32_t total_words, rows_output out, clock_text now)
    : total_words_(total_words),
      now_(std::move(now)),
      write_(out.write),
      rows_(std::move(out), {"socket", [this](size_t width) { return status_line(width); }, true}) {
}

std::unique_ptr<board_events> station_rows::board_form(const board_label& board) {
    return rows_.form_of(board.location, tag_of(board));
}

void station_rows::arrived(const board_label& board) {
    rows_.change([&](terminal_rows::keyed_rows& rows) {
        board_row& row = socket_at(rows, board.location);
        row.socket = socket_name(board);
        row.serial = board.serial;
        row.unit_id = board.unit_id;
        row.state = board_state::starting;
        row.status = 0;
        row.sent = 0;
        row.total = total_words_;
        row.waiting = 0;
        row.empty = false;
        row.refusal.clear();
    });
}

void station_rows::left(const board_label& board) {
    rows_.change([&](terminal_rows::keyed_rows& rows) {
        board_row& row = socket_at(rows, board.location);
        row.serial.clear();
        row.unit_id.clear();
        row.state = board_state::starting;
        row.status = 0;
        row.sent = 0;
        row.total = 0;
        row.waiting = 0;
        row.empty = true;
        // The row's last result and fixture mark stay; only its rank among the latest results is
        // dropped, and refused takes 0 as having none.
        row.changed = 0;
    });
}

void station_rows::ended(const board_label& board, const board_outcome& outcome,
                         const board_counts& counts) {
    rows_.change([&](terminal_rows::keyed_rows& rows) {
        board_row& row = socket_at(rows, board.location);
        row.state = state_of(outcome);
        row.status = outcome.status;
        row.waiting = 0;
        // Uses the state set just above and outlasts it: left resets the state but not this.
        row.last = last_result{row.state, now_()};
        // A programmed board clears the mark; a failure keeps it but does not set it, which is
        // left to socket_went_bad.
        row.check_fixture = row.check_fixture && !programmed(outcome);
        row.changed = ++results_;
        status_.counts = counts;
    });
}

void station_rows::running(size_t boards, bool finishing) {
    rows_.change([&](terminal_rows::keyed_rows&) {
        status_.running = boards;
        status_.finishing = finishing;
    });
}

void station_rows::refused(const std::vector<refused_board>& boards) {
    // Twins compare by location with 0 standing for none, so has_value is needed to tell a twin at
    // location 0 from no twin.
    const auto same = [](const refused_board& a, const refused_board& b) {
        return a.board.location == b.board.location && a.board.serial == b.board.serial &&
               (a.twin ? a.twin->location : 0) == (b.twin ? b.twin->location : 0) &&
               a.twin.has_value() == b.twin.has_value();
    };
    // Only the station's thread tells of refusals.
    if (std::equal(boards.begin(), boards.end(), refused_.begin(), refused_.end(), same)) {
        return;
    }
    rows_.change([&](terminal_rows::keyed_rows& rows) {
        // Old refusals are cleared before the present ones are set, so a board no longer listed
        // loses its text and one still refused gets it back within the same change.
        for (const refused_board& gone : refused_) {
            socket_at(rows, gone.board.location).refusal.clear();
        }
        for (const refused_board& board : boards) {
            board_row& row = socket_at(rows, board.board.location);
            row.socket = socket_name(board.board);
            row.serial = board.board.serial;
            row.refusal = board.twin ? "refused: serial also at " + socket_name(*board.twin)
                                     : "refused: no serial number";
            // An empty row without a rank takes the next number, so that the refusal counts among
            // the latest results; other rows keep theirs.
            if (row.changed == 0 && row.empty) {
                row.changed = ++results_;
            }
        }
    });
    refused_ = boards;
}

void station_rows::message(out_stream stream, const std::string& text) {
    rows_.write_above(stream, text);
}

void station_rows::socket_went_bad(const board_label& board, size_t failures) {
    rows_.write_above(out_stream::error, socket_warning_text(board.location, board.slot, failures));
    rows_.change([&](terminal_rows::keyed_rows& rows) {
        socket_at(rows, board.location).check_fixture = true;
    });
}

void station_rows::socket_table(const std::string& table) {
    table_ = table;
}

void station_rows::finished(const board_counts& counts) {
    rows_.finish();
    write_(out_stream::output, table_ + counts_text(counts) + "\n");
}

std::string station_rows::status_line(size_t width) const {
    const std::string counts = counts_text(status_.counts);
    const std::string doing = status_.finishing ? "finishing " + counted(status_.running, "board")
                              : status_.running == 0
                                  ? "waiting for boards"
                                  : "programming " + counted(status_.running, "board");
    const std::string full = counts + "; " + doing;
    // Either everything fits or only the counts show, cut to the width: counts of 18 characters
    // and "; waiting for boards" need 38 columns, so at 30 the counts stand alone.
    return full.size() <= width ? full : counts.substr(0, width);
}
