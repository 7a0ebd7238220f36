// Board rows: what each row says, and how rows fit the terminal.
#include "report/terminal_rows.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "report/device_text.h"
#include "report/progress_line.h"
#include "report/summary.h"
#include "report/tagged_lines.h"

namespace {

// Keeps one row per board and turns the rows into lines for the painter. Events reach a row_form,
// which edits its row under the mutex through terminal_rows::change, and that tells the painter.
// The painter calls compose back on its own thread, where the same mutex guards the reading.
// compose picks the rows to show, cells_of reduces each to its texts and numbers, layout_for finds
// one layout for them together, and row_text draws each row in it. Messages bypass the rows and go
// to the painter directly.
constexpr size_t STATE_WIDTH = 20;  // "failed (status -200)"
constexpr size_t MIN_BAR_CELLS = 10;
constexpr size_t MAX_BAR_CELLS = PROGRESS_CELLS;  // as wide as the single run's
constexpr size_t SHARE_WIDTH = 4;                 // "100%"
constexpr char GAP[] = "  ";                      // between the names and the state
constexpr char EMPTY[] = "empty";

// What an ended board's row keeps of its result once the board has left: its word.
const char* result_word(board_state state) {
    switch (state) {
        case board_state::done:
            return "done";
        case board_state::interrupted:
            return "interrupted";
        default:
            return "failed";
    }
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// A total of 0 counts as 0 percent here, unlike in progress_tenth. The result is not capped, so
// more words sent than the total give more than 100.
uint64_t percent_of(const row_cells& row) {
    return row.total == 0 ? 0 : uint64_t{row.sent} * 100 / row.total;
}

// Right-aligned, so that "7%" gets two spaces in front and the percent signs stand under one
// another.
std::string share_of(const row_cells& row) {
    const std::string percent = std::to_string(percent_of(row)) + "%";
    return std::string(percent.size() < SHARE_WIDTH ? SHARE_WIDTH - percent.size() : 0, ' ') +
           percent;
}

std::string bar(const row_cells& row, size_t cells, std::string_view cell) {
    // 30 of 120 words in 10 cells fill 2 and leave 8 blank. Without the cap at `cells`, an image
    // that overran its total would make the count of blanks below wrap around.
    const uint64_t full =
        row.total == 0 ? 0 : std::min<uint64_t>(cells, uint64_t{row.sent} * cells / row.total);
    std::string text = "|";
    for (uint64_t i = 0; i < full; ++i) {
        text += cell;
    }
    return text + std::string(cells - full, ' ') + "|";
}

// One column stays free: a row that fills the line would wrap on some terminals.
size_t room_of(int columns) {
    return columns > 1 ? static_cast<size_t>(columns) - 1 : 0;
}

// The first `shown` characters of the row's state, its coloured part coloured.
std::string state_part(const row_cells& row, size_t shown, bool on) {
    const std::string text = row.state.substr(0, shown);
    // coloured_from counts from the start of the whole state. When the cut ends before it there is
    // nothing left to colour, and substr would throw for a start beyond the end.
    if (row.coloured_from >= text.size()) {
        return text;
    }
    return text.substr(0, row.coloured_from) +
           coloured(std::string_view(text).substr(row.coloured_from), row.state_colour, on);
}

// The names and the gap before the state, as wide as the layout's columns.
std::string names_of(const row_cells& row, const row_layout& layout) {
    std::string names = padded(row.socket, layout.socket_width);
    // Relies on the order of row_detail's values: from `socket` on, the serial number and the unit
    // ID are left out.
    const bool serial = layout.detail < row_detail::socket && layout.serial_width > 0;
    if (serial) {
        // A row without a serial number is padded as well, so its state still starts in the same
        // column as the others.
        names += (layout.socket_width > 0 ? " " : "") + padded(row.serial, layout.serial_width);
        if (layout.unit_id_width > 0) {
            names += " " + padded(row.unit_id, layout.unit_id_width);
        }
    }
    return names + GAP;
}

// A row that fits nowhere else: its name and the state's word, the name cut first.
std::string cut_row(const row_cells& row, size_t room, bool on) {
    const std::string name = row.socket.empty() ? row.serial : row.socket;
    // The 2 is the width of GAP. Take a name of 8 characters and "failed (status 5)", whose word
    // is 6 long: the whole needs 27 columns. A room of 15 gives the name and "failed", a room of
    // 10 gives 3 characters of the name and "failed", and a room of 7 gives "failed" alone.
    if (name.size() + 2 + row.state.size() <= room) {
        return name + GAP + state_part(row, row.state.size(), on);
    }
    // Capped by the room, so that even the word is cut on a very narrow terminal and a room of 0
    // gives an empty line.
    const size_t word = std::min(row.word, room);
    if (name.size() + 1 + word <= room) {
        return name + " " + state_part(row, word, on);
    }
    // At least one character of the name and the space must fit beside the word; this also keeps
    // the subtraction below from wrapping.
    if (room >= word + 2) {
        return name.substr(0, room - word - 1) + " " + state_part(row, word, on);
    }
    return state_part(row, word, on);
}

// The row in `layout`, with `cells` bar cells where it has a bar; its width without the codes.
std::string laid_out(const row_cells& row, const row_layout& layout, size_t cells,
                     std::string_view cell, bool on, size_t& width) {
    // The width is added up from the parts, since the finished text's size would also count colour
    // codes and the extra bytes of a bar cell that is one character in several bytes.
    const std::string names = names_of(row, layout);
    const bool share = row.has_share && layout.detail <= row_detail::share;
    if (!share) {
        width = names.size() + row.state.size();
        return names + state_part(row, row.state.size(), on);
    }
    // Pads the state so that the bars and shares of all rows line up.
    const size_t pad =
        layout.state_width > row.state.size() ? layout.state_width - row.state.size() : 0;
    std::string text = names + state_part(row, row.state.size(), on) + std::string(pad, ' ') + " ";
    width = names.size() + row.state.size() + pad + 1 + SHARE_WIDTH;
    if (layout.detail == row_detail::bar) {
        text += bar(row, cells, cell) + " ";
        // The 3 are the bar's two ends and the space after it.
        width += cells + 3;
    }
    return text + share_of(row);
}

// Measures with the narrowest bar, as row_text widens it later only into room that is left over.
// With no rows, any layout fits.
bool fits(const std::vector<row_cells>& rows, const row_layout& layout, size_t room) {
    return std::all_of(rows.begin(), rows.end(), [&](const row_cells& row) {
        size_t width = 0;
        laid_out(row, layout, MIN_BAR_CELLS, " ", false, width);
        return width <= room;
    });
}

}  // namespace

board_state state_of(run_step step) {
    switch (step) {
        case run_step::restarting:
            return board_state::restarting;
        case run_step::checking:
            return board_state::checking;
        case run_step::programming:
            return board_state::programming;
        case run_step::finishing:
            break;
    }
    return board_state::finishing;
}

// Interruption goes before status, the same order as in result_line, so the row and the summary
// agree.
board_state state_of(const board_outcome& outcome) {
    if (outcome.interrupted) {
        return board_state::interrupted;
    }
    return outcome.status == 0 ? board_state::done : board_state::failed;
}

colour colour_of(board_state state) {
    switch (state) {
        case board_state::done:
            return colour::green;
        case board_state::failed:
            return colour::red;
        case board_state::interrupted:
            return colour::yellow;
        default:
            return colour::none;
    }
}

// A running wait hides the state until waiting is told 0 or set_state clears it.
std::string state_label(const board_row& row) {
    if (row.waiting > 0) {
        return "waiting " + std::to_string(row.waiting) + " s";
    }
    switch (row.state) {
        case board_state::starting:
            return "starting";
        case board_state::restarting:
            return "restarting";
        case board_state::checking:
            return "checking";
        case board_state::programming:
            return "programming";
        case board_state::finishing:
            return "finishing";
        case board_state::done:
            return "done";
        case board_state::interrupted:
            return "interrupted";
        case board_state::failed:
            break;
    }
    return "failed (status " + std::to_string(row.status) + ")";
}

row_cells cells_of(const board_row& row) {
    row_cells cells;
    // The mark becomes part of the socket's text, so layout_for counts it in the column's width.
    cells.socket = printable(row.socket) + (row.check_fixture ? " !" : "");
    // A refusal goes first: a row that is also marked empty still shows why its board was refused.
    if (!row.refusal.empty()) {
        cells.serial = printable(row.serial);
        cells.state = row.refusal;
        // `word` is how many leading characters of the state cut_row keeps when room is short, so
        // the refusal's text has to start with this word.
        cells.word = std::string_view("refused").size();
        cells.state_colour = colour::yellow;
    } else if (row.empty && row.last) {
        cells.state =
            std::string(EMPTY) + ", last " + result_word(row.last->state) + " " + row.last->time;
        cells.word = std::string_view(EMPTY).size();
        cells.state_colour = colour::grey;
        // Skips "empty" and the comma and space after it, 5 + 2 characters, so that only the part
        // from "last" on is grey.
        cells.coloured_from = cells.word + 2;
    } else if (row.empty) {
        cells.state = EMPTY;
        cells.word = cells.state.size();
    } else {
        cells.serial = printable(row.serial);
        cells.unit_id = printable(row.unit_id);
        cells.state = state_label(row);
        // 6 is the length of "failed": a cut row loses the bracket with the status first.
        cells.word = row.state == board_state::failed ? 6 : cells.state.size();
        cells.state_colour = colour_of(row.state);
        // Only these rows get a bar and a share. Refused and empty rows end with their state,
        // which may therefore run past the state column.
        cells.has_share = true;
        cells.sent = row.sent;
        cells.total = row.total;
    }
    return cells;
}

row_layout layout_for(const std::vector<row_cells>& rows, int columns) {
    row_layout layout;
    layout.state_width = STATE_WIDTH;
    size_t share_state = 0;
    for (const row_cells& row : rows) {
        layout.socket_width = std::max(layout.socket_width, row.socket.size());
        layout.serial_width = std::max(layout.serial_width, row.serial.size());
        layout.unit_id_width = std::max(layout.unit_id_width, row.unit_id.size());
        // Only a state with a share after it sets the column's width; a long refusal would
        // otherwise push every bar to the right.
        if (row.has_share) {
            share_state = std::max(share_state, row.state.size());
        }
    }
    // The minimum keeps the bars from shifting as states change; a longer status still widens the
    // column.
    layout.state_width = std::max(STATE_WIDTH, share_state);
    const size_t room = room_of(columns);
    // Layouts are tried from the fullest to the barest and the first in which every row fits is
    // taken, so a single long row narrows them all.
    if (fits(rows, layout, room)) {
        return layout;
    }
    // The unit IDs are shown only where everything else fits too.
    if (layout.unit_id_width > 0) {
        // Stays 0 for the narrower layouts tried below.
        layout.unit_id_width = 0;
        if (fits(rows, layout, room)) {
            return layout;
        }
    }
    // Without the bar the share need not stand where a wide state would put it.
    layout.state_width = share_state;
    // Where sockets do not count, the serial number is the row's name and stays.
    const row_detail narrower[] = {row_detail::share, row_detail::names, row_detail::socket};
    for (const row_detail detail : narrower) {
        if (detail == row_detail::socket && layout.socket_width == 0) {
            break;
        }
        layout.detail = detail;
        if (fits(rows, layout, room)) {
            return layout;
        }
    }
    // No common columns are left: row_text hands each row to cut_row, which fits it to the room by
    // itself.
    layout.detail = row_detail::cut;
    return layout;
}

std::string row_text(const row_cells& row, const row_layout& layout, int columns,
                     std::string_view cell, bool colour_on) {
    const size_t room = room_of(columns);
    if (layout.detail == row_detail::cut) {
        return cut_row(row, room, colour_on);
    }
    size_t width = 0;
    laid_out(row, layout, MIN_BAR_CELLS, cell, false, width);
    // What the narrowest form leaves free goes to the bar. A row 51 wide on 60 columns has a room
    // of 59, so its bar grows by 8 to 18 cells, unless MAX_BAR_CELLS is lower.
    const size_t cells = std::min(MAX_BAR_CELLS, MIN_BAR_CELLS + (room > width ? room - width : 0));
    std::string text = laid_out(row, layout, cells, cell, colour_on, width);
    // layout_for has checked the rows that rows_text passes, but a caller may bring a layout made
    // for other rows or another width.
    return width <= room ? text : cut_row(row, room, colour_on);
}

std::vector<std::string> rows_text(const std::vector<row_cells>& rows, int columns,
                                   std::string_view cell, bool colour_on) {
    const row_layout layout = layout_for(rows, columns);
    std::vector<std::string> lines;
    for (const row_cells& row : rows) {
        lines.push_back(row_text(row, layout, columns, cell, colour_on));
    }
    return lines;
}

namespace {

// One board's events as its row shows them.
class row_form : public board_events {
public:
    // Keeps a reference, so the terminal_rows must outlive every form that form_of hands out.
    row_form(terminal_rows& rows, uint64_t key, std::string tag)
        : rows_(rows), key_(key), tag_(std::move(tag)) {}

    void started() override { set_state(board_state::starting); }
    void step(run_step step) override { set_state(state_of(step)); }
    void message(out_stream stream, message_kind kind, std::string_view text) override {
        // The rows show the steps; only what explains a failure or warns is kept above them.
        if (kind != message_kind::normal) {
            rows_.write_above(stream, text, tag_);
        }
    }
    void chunk_taken(uint32_t sent, uint32_t total) override {
        change([&](board_row& row) {
            row.sent = sent;
            row.total = total;
        });
    }
    // The bar empty again, for an attempt that sends the image anew.
    void retrying(int, int) override {
        // The total may stay, as the next chunk_taken sets both numbers.
        change([](board_row& row) { row.sent = 0; });
    }
    void waiting(uint32_t seconds) override {
        change([&](board_row& row) { row.waiting = seconds; });
    }
    void stalled(uint32_t seconds) override {
        rows_.write_above(out_stream::error, stall_warning(seconds) + "\n", tag_);
    }
    void finished(const board_outcome& outcome) override {
        set_state(state_of(outcome), outcome.status);
    }

private:
    void change(const std::function<void(board_row&)>& edit) {
        // The row is looked up by its key at each event, so no reference to it is held outside the
        // mutex.
        rows_.change([&](terminal_rows::keyed_rows& rows) { edit(rows[key_]); });
    }
    // Every new state ends a wait, and a status that is not given returns to 0, so no earlier
    // failure's number stays in the row.
    void set_state(board_state state, int status = 0) {
        change([&](board_row& row) {
            row.state = state;
            row.status = status;
            row.waiting = 0;
        });
    }

    terminal_rows& rows_;
    uint64_t key_;
    std::string tag_;
};

}  // namespace

terminal_rows::terminal_rows(rows_output out, rows_rules rules, keyed_rows first)
    : rows_(std::move(first)), out_(std::move(out)), rules_(std::move(rules)) {
    // Made last, in the body: the painter's thread starts at once and may call compose before this
    // constructor returns, so the rows, output and rules must be set by then. The callback holds
    // `this`, so the object has to stay where it is.
    painter_ = std::make_unique<terminal_painter>(
        [this](int width, int height) { return compose(width, height); }, out_.write, out_.screen);
}

std::unique_ptr<board_events> terminal_rows::form_of(uint64_t key, std::string tag) {
    return std::make_unique<row_form>(*this, key, std::move(tag));
}

void terminal_rows::change(const std::function<void(keyed_rows&)>& edit) {
    {
        // `edit` runs with the mutex held. It must not call change again, which would lock the
        // same mutex twice, and should be short, as compose waits for it.
        const std::lock_guard<std::mutex> hold(mutex_);
        edit(rows_);
    }
    // Told once the lock is released, so the woken painter need not wait for this thread in
    // compose.
    painter_->changed();
}

void terminal_rows::write_above(out_stream stream, std::string_view text, std::string_view tag) {
    const std::string shown = with_warnings_coloured(text, out_.colour.on(stream));
    // Text without a tag goes out as it is and must end with a line feed, or the block's first
    // line would follow on the same line; tagged adds a missing one itself.
    painter_->write_above(stream, tag.empty() ? shown : tagged(tag, shown));
}

void terminal_rows::finish() {
    // Waits for the painter's thread, which calls compose for the last drawing. Calling this with
    // the mutex held would therefore never return.
    painter_->finish();
}

std::vector<std::string> terminal_rows::compose(int columns, int rows) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const size_t width = room_of(columns);
    std::vector<std::string> lines;
    if (rules_.heading) {
        lines.push_back(rules_.heading(width));
    }
    // Pointers into rows_, valid because the mutex is held to the end of compose. Sorting them
    // leaves the rows themselves in place.
    std::vector<const board_row*> order;
    for (const auto& [key, row] : rows_) {
        order.push_back(&row);
    }
    // Rows that would not fit are named by their count: a terminal made smaller during the run
    // must not scroll the block apart. One line below the block stays free.
    const size_t above = lines.size() + 1;
    // With a heading on 24 rows, `above` is 2 and 22 lines remain for boards. The test keeps the
    // subtraction from wrapping on a tiny terminal.
    const size_t room =
        rows > 0 && static_cast<size_t>(rows) > above ? static_cast<size_t>(rows) - above : 0;
    // As long as every row fits, the order of rows_ is kept.
    if (order.size() > room && rules_.latest_first) {
        std::stable_sort(order.begin(), order.end(), [](const board_row* a, const board_row* b) {
            const auto rank = [](const board_row* row) {
                // Rows that are not empty, or that carry a refusal, come first, those with
                // `changed` at 0 ahead of the rest; empty rows go last and are the first to be
                // hidden. Within a rank the higher `changed` wins, and ties keep their order.
                return row->refusal.empty() && row->empty ? 2 : row->changed == 0 ? 0 : 1;
            };
            return rank(a) != rank(b) ? rank(a) < rank(b) : a->changed > b->changed;
        });
    }
    // When rows are hidden, one line goes to their count: 30 boards in a room of 22 show 21 rows
    // and "(9 more boards)".
    const size_t shown = order.size() <= room ? order.size() : (room > 0 ? room - 1 : 0);
    std::vector<row_cells> cells;
    // Only the rows shown take part in the layout, so a hidden long one does not narrow the
    // others.
    for (size_t i = 0; i < shown; ++i) {
        cells.push_back(cells_of(*order[i]));
    }
    for (std::string& line : rows_text(cells, columns, out_.cell, out_.colour.output)) {
        lines.push_back(std::move(line));
    }
    if (shown < order.size() && room > 0) {
        // "more" is passed as part of the noun, so that counted puts the s at the very end.
        const std::string more = "(" + counted(order.size() - shown, "more " + rules_.noun) + ")";
        // Cut to the width, as a wrapped line would make the block taller than reckoned.
        lines.push_back(more.substr(0, width));
    }
    return lines;
}
