// The output of several boards on a terminal: one row per board, redrawn in place by a painter,
// with the messages that explain a failure written above the block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "report/board_events.h"
#include "report/board_label.h"
#include "report/colour.h"
#include "report/terminal_painter.h"
#include "report/writer.h"

enum class board_state {
    starting,
    restarting,
    checking,
    programming,
    finishing,
    done,
    failed,
    interrupted,
};

struct board_row {
    std::string socket;  // the socket's name where sockets count, else empty
    std::string serial;
    board_state state = board_state::starting;
    int status = 0;  // once failed
    uint32_t sent = 0;
    uint32_t total = 0;
    uint32_t waiting = 0;  // the seconds the board's bit has not come, once worth showing
};

// "programming", "failed (status -101)" and so on.
std::string state_label(const board_row& row);

// The state a row shows during a step, and once the run ended.
board_state state_of(run_step step);
board_state state_of(const board_outcome& outcome);

// Green for done, red for failed, yellow for interrupted; none while the board runs.
colour colour_of(board_state state);

// One row as its columns hold it: the names, the state and, for a board, its share sent.
struct row_cells {
    std::string socket;  // empty where sockets do not count
    std::string serial;  // empty for a socket without a board
    std::string state;   // in full
    size_t word = 0;     // how much of the state stays when nothing else fits: "failed"
    colour state_colour = colour::none;
    size_t coloured_from = 0;  // where the coloured part of the state begins
    bool has_share = false;
    uint32_t sent = 0;
    uint32_t total = 0;
};

// A board's row: its names shown printable, its state coloured by its result.
row_cells cells_of(const board_row& row);

// What the rows of a block show when room runs out: the bar goes first, then the share, then the
// serial number; the socket's name (or the serial number where sockets do not count) and the
// state stay, cut only when nothing else is left.
enum class row_detail { bar, share, names, socket, cut };

// One layout for every row of a block, so that its columns stay aligned.
struct row_layout {
    row_detail detail = row_detail::bar;
    size_t socket_width = 0;
    size_t serial_width = 0;
    size_t state_width = 0;  // the states of rows with a share, padded
};

// The richest layout in which every row fits a terminal `columns` wide.
row_layout layout_for(const std::vector<row_cells>& rows, int columns);

// The row as drawn: narrower than `columns` so that the terminal never wraps it. `cell` is one bar
// cell, one column wide; the state is coloured when `colour_on`.
std::string row_text(const row_cells& row, const row_layout& layout, int columns,
                     std::string_view cell, bool colour_on = false);

// The rows of a block, laid out together.
std::vector<std::string> rows_text(const std::vector<row_cells>& rows, int columns,
                                   std::string_view cell, bool colour_on);

// Where a block of rows is drawn, and with what.
struct rows_output {
    report_writer write;
    painted_screen screen;
    std::string cell;  // one bar cell, one column wide
    colours colour;
};

// The rows of every board of a run, which the boards' threads update and a painter draws.
class board_rows {
public:
    board_rows(const std::vector<board_label>& boards, uint32_t total_words, rows_output out);

    void set_state(size_t board, board_state state, int status = 0);
    void set_sent(size_t board, uint32_t sent, uint32_t total);
    // The bar empty again, for an attempt that sends the image anew.
    void clear_bar(size_t board);
    void set_waiting(size_t board, uint32_t seconds);
    // A board's message above the block, tagged, its warning coloured where the stream takes
    // colours.
    void write_above(out_stream stream, std::string_view tag, std::string_view text);

    // The last drawing; the block then stays on the screen as it is.
    void finish();

    std::vector<std::string> compose(int columns, int rows);

private:
    std::mutex mutex_;
    std::vector<board_row> rows_;
    rows_output out_;
    std::unique_ptr<terminal_painter> painter_;  // last: it draws what is above
};

// One board's events as its row shows them.
class terminal_rows : public board_events {
public:
    terminal_rows(board_rows& rows, size_t board, std::string tag)
        : rows_(rows), board_(board), tag_(std::move(tag)) {}

    void started() override { rows_.set_state(board_, board_state::starting); }
    void step(run_step step) override;
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void chunk_taken(uint32_t sent, uint32_t total) override {
        rows_.set_sent(board_, sent, total);
    }
    void retrying(int, int) override { rows_.clear_bar(board_); }
    void waiting(uint32_t seconds) override { rows_.set_waiting(board_, seconds); }
    void stalled(uint32_t seconds) override;
    void finished(const board_outcome& outcome) override;

private:
    board_rows& rows_;
    size_t board_;
    std::string tag_;
};
