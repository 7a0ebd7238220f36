// The output of several boards on a terminal: one row per board or per socket, redrawn in place
// by a painter, with the messages that explain a failure written above the block.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/board_events.h"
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

// What a socket's row keeps of the result of the board that left it.
struct last_result {
    board_state state;
    std::string time;  // of day, as a row shows it: "14:03"
};

struct board_row {
    std::string socket;  // the socket's name where sockets count, else empty
    std::string serial;
    board_state state = board_state::starting;
    int status = 0;  // once failed
    uint32_t sent = 0;
    uint32_t total = 0;
    uint32_t waiting = 0;  // the seconds the board's bit has not come, once worth showing
    // A station's socket may hold no board, and then shows the last result that it saw; or a
    // board that the station refuses, and then says why.
    bool empty = false;
    std::optional<last_result> last{};
    std::string refusal{};  // "refused: ...", while a refused board is in it
    uint64_t changed = 0;   // when its result came, for the rows that fit first
    // The socket failed several boards in a row, and none was programmed there since: its name
    // is marked "!".
    bool check_fixture = false;
    std::string unit_id{};  // the board's, when the run gives IDs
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
    std::string unit_id;
    std::string state;  // in full
    size_t word = 0;    // how much of the state stays when nothing else fits: "failed"
    colour state_colour = colour::none;
    size_t coloured_from = 0;  // where the coloured part of the state begins
    bool has_share = false;
    uint32_t sent = 0;
    uint32_t total = 0;
};

// A row's cells: its names shown printable, its state coloured by its result; for an empty
// socket "empty" with the last result in grey, for a refused board why it is refused.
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
    size_t unit_id_width = 0;  // 0: no unit ID shown, the first to go when room runs out
    size_t state_width = 0;    // the states of rows with a share, padded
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

// How a block differs from another: what a count of rows that do not fit names, a line above
// the rows, and whether the boards being programmed and the latest results come first when rows
// do not fit (else the first rows in order).
struct rows_rules {
    std::string noun = "board";
    std::function<std::string(size_t width)> heading;  // none: no line above the rows
    bool latest_first = false;
};

// The rows of a run, in the order of their keys, which the boards' threads update through their
// forms and a painter draws.
class terminal_rows {
public:
    using keyed_rows = std::map<uint64_t, board_row>;

    // `first` are the rows there from the first drawing on.
    terminal_rows(rows_output out, rows_rules rules = {}, keyed_rows first = {});

    // The form of the board whose row is at `key`, its messages above the block tagged `tag`.
    std::unique_ptr<board_events> form_of(uint64_t key, std::string tag);

    // Changes the rows, and whatever the heading shows, under the block's lock, then redraws.
    void change(const std::function<void(keyed_rows&)>& edit);

    // A message above the block, tagged when `tag` is given, its warning coloured where the
    // stream takes colours.
    void write_above(out_stream stream, std::string_view text, std::string_view tag = {});

    // The last drawing; the block then stays on the screen as it is.
    void finish();

    std::vector<std::string> compose(int columns, int rows);

private:
    std::mutex mutex_;
    keyed_rows rows_;
    rows_output out_;
    rows_rules rules_;
    std::unique_ptr<terminal_painter> painter_;  // last: it draws what is above
};
