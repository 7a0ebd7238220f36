// The station's output forms.
#include "report/station_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "report/device_text.h"
#include "report/json_events.h"
#include "report/summary.h"
#include "report/tagged_lines.h"

namespace {

std::string socket_name(const board_label& board) {
    return board.slot ? *board.slot : std::to_string(board.location);
}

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

// A board's events as its socket's row shows them.
class socket_row_form : public board_events {
public:
    socket_row_form(station_rows& rows, const board_label& board)
        : rows_(rows), location_(board.location), tag_(tag_of(board)) {}

    void started() override { rows_.set_state(location_, board_state::starting); }
    void step(run_step step) override { rows_.set_state(location_, state_of(step)); }
    void message(out_stream stream, message_kind kind, std::string_view text) override {
        if (kind != message_kind::normal) {
            rows_.write_above(stream, tag_, text);
        }
    }
    void chunk_taken(uint32_t sent, uint32_t total) override {
        rows_.set_sent(location_, sent, total);
    }
    void retrying(int, int) override { rows_.clear_bar(location_); }
    void waiting(uint32_t seconds) override { rows_.set_waiting(location_, seconds); }
    void stalled(uint32_t seconds) override {
        rows_.write_above(out_stream::error, tag_, stall_warning(seconds) + "\n");
    }

private:
    station_rows& rows_;
    uint32_t location_;
    std::string tag_;
};

}  // namespace

std::string counts_text(const station_counts& counts) {
    return std::to_string(counts.programmed) + " programmed, " + std::to_string(counts.failed) +
           " failed";
}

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
                          const station_counts& counts) {
    const std::lock_guard<std::mutex> hold(mutex_);
    write_(out_stream::output,
           result_line(tag_of(board), outcome, colour_.output) + counts_text(counts) + "\n");
    counts_last_ = true;
}

void station_lines::message(out_stream stream, const std::string& text) {
    write(stream, with_warnings_coloured(text, colour_.on(stream)));
}

void station_lines::finished(const station_counts& counts) {
    bool written = false;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        written = counts_last_;
    }
    if (!written) {
        write_(out_stream::output, counts_text(counts) + "\n");
    }
}

station_json::station_json(report_writer write, std::string sha256)
    : write_(std::move(write)), sha256_(std::move(sha256)) {}

std::unique_ptr<board_events> station_json::board_form(const board_label& board) {
    return std::make_unique<json_events>(board, json_event_options{false, true, sha256_}, write_);
}

void station_json::arrived(const board_label& board) {
    write_(out_stream::output, "{" + json_board_fields(board) + ", \"event\": \"arrived\"}\n");
}

void station_json::left(const board_label& board) {
    write_(out_stream::output, "{" + json_board_fields(board) + ", \"event\": \"left\"}\n");
}

void station_json::message(out_stream, const std::string& text) {
    write_(out_stream::error, text);
}

station_rows::station_rows(uint32_t total_words, rows_output out, clock_text now)
    : total_words_(total_words), out_(std::move(out)), now_(std::move(now)) {
    painter_ = std::make_unique<terminal_painter>(
        [this](int width, int height) { return compose(width, height); }, out_.write, out_.screen);
}

station_rows::socket_row& station_rows::row_at(uint32_t location) {
    socket_row& s = sockets_[location];
    if (s.socket.empty()) {
        s.socket = std::to_string(location);
    }
    return s;
}

std::unique_ptr<board_events> station_rows::board_form(const board_label& board) {
    return std::make_unique<socket_row_form>(*this, board);
}

void station_rows::arrived(const board_label& board) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(board.location);
        s.socket = socket_name(board);
        s.row = {"", board.serial, board_state::starting, 0, 0, total_words_};
        s.empty = false;
        s.refusal.clear();
    }
    painter_->changed();
}

void station_rows::left(const board_label& board) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(board.location);
        s.row = {};
        s.empty = true;
        s.changed = 0;
    }
    painter_->changed();
}

void station_rows::ended(const board_label& board, const board_outcome& outcome,
                         const station_counts& counts) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(board.location);
        s.row.state = state_of(outcome);
        s.row.status = outcome.status;
        s.row.waiting = 0;
        s.last = last_result{s.row.state, now_()};
        s.changed = ++results_;
        counts_ = counts;
    }
    painter_->changed();
}

void station_rows::running(size_t boards, bool finishing) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        running_ = boards;
        finishing_ = finishing;
    }
    painter_->changed();
}

void station_rows::refused(const std::vector<refused_board>& boards) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        const auto same = [](const refused_board& a, const refused_board& b) {
            return a.board.location == b.board.location && a.board.serial == b.board.serial &&
                   (a.twin ? a.twin->location : 0) == (b.twin ? b.twin->location : 0) &&
                   a.twin.has_value() == b.twin.has_value();
        };
        if (std::equal(boards.begin(), boards.end(), refused_.begin(), refused_.end(), same)) {
            return;
        }
        for (const refused_board& gone : refused_) {
            row_at(gone.board.location).refusal.clear();
        }
        for (const refused_board& board : boards) {
            socket_row& s = row_at(board.board.location);
            s.socket = socket_name(board.board);
            s.row.serial = board.board.serial;
            s.refusal = board.twin ? "refused: serial also at " + socket_name(*board.twin)
                                   : "refused: no serial number";
            if (s.changed == 0 && s.empty) {
                s.changed = ++results_;
            }
        }
        refused_ = boards;
    }
    painter_->changed();
}

void station_rows::message(out_stream stream, const std::string& text) {
    painter_->write_above(stream, with_warnings_coloured(text, out_.colour.on(stream)));
}

void station_rows::finished(const station_counts& counts) {
    painter_->finish();
    out_.write(out_stream::output, counts_text(counts) + "\n");
}

void station_rows::set_state(uint32_t location, board_state state, int status) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(location);
        s.row.state = state;
        s.row.status = status;
        s.row.waiting = 0;
    }
    painter_->changed();
}

void station_rows::set_sent(uint32_t location, uint32_t sent, uint32_t total) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(location);
        s.row.sent = sent;
        s.row.total = total;
    }
    painter_->changed();
}

void station_rows::clear_bar(uint32_t location) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        row_at(location).row.sent = 0;
    }
    painter_->changed();
}

void station_rows::set_waiting(uint32_t location, uint32_t seconds) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        row_at(location).row.waiting = seconds;
    }
    painter_->changed();
}

void station_rows::write_above(out_stream stream, std::string_view tag, std::string_view text) {
    painter_->write_above(stream,
                          tagged(tag, with_warnings_coloured(text, out_.colour.on(stream))));
}

row_cells station_rows::cells_of_socket(const socket_row& s) const {
    row_cells cells;
    if (!s.refusal.empty()) {
        cells.serial = printable(s.row.serial);
        cells.state = s.refusal;
        cells.word = std::string_view("refused").size();
        cells.state_colour = colour::yellow;
    } else if (!s.empty) {
        cells = cells_of(s.row);
    } else if (s.last) {
        cells.state =
            std::string(EMPTY) + ", last " + result_word(s.last->state) + " " + s.last->time;
        cells.word = std::string_view(EMPTY).size();
        cells.state_colour = colour::grey;
        cells.coloured_from = cells.word + 2;
    } else {
        cells.state = EMPTY;
        cells.word = cells.state.size();
    }
    cells.socket = s.socket;
    return cells;
}

// The counts come first: on a narrow screen what the station is doing goes.
std::string station_rows::status_line(size_t width) const {
    const std::string counts = counts_text(counts_);
    const std::string doing = finishing_      ? "finishing " + counted(running_, "board")
                              : running_ == 0 ? "waiting for boards"
                                              : "programming " + counted(running_, "board");
    const std::string full = counts + "; " + doing;
    return full.size() <= width ? full : counts.substr(0, width);
}

std::vector<std::string> station_rows::compose(int columns, int rows) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const size_t width = columns > 1 ? static_cast<size_t>(columns) - 1 : 0;
    std::vector<std::string> lines = {status_line(width)};
    std::vector<const socket_row*> order;
    for (const auto& [location, s] : sockets_) {
        order.push_back(&s);
    }
    // Below the status line and above the line that stays free.
    const size_t room = rows > 2 ? static_cast<size_t>(rows) - 2 : 0;
    if (order.size() > room) {
        // The boards being programmed and the latest results matter most.
        std::stable_sort(order.begin(), order.end(), [](const socket_row* a, const socket_row* b) {
            const auto rank = [](const socket_row* s) {
                return s->refusal.empty() && s->empty ? 2 : s->changed == 0 ? 0 : 1;
            };
            return rank(a) != rank(b) ? rank(a) < rank(b) : a->changed > b->changed;
        });
    }
    const size_t shown = order.size() <= room ? order.size() : (room > 0 ? room - 1 : 0);
    std::vector<row_cells> cells;
    for (size_t i = 0; i < shown; ++i) {
        cells.push_back(cells_of_socket(*order[i]));
    }
    for (std::string& line : rows_text(cells, columns, out_.cell, out_.colour.output)) {
        lines.push_back(std::move(line));
    }
    if (shown < order.size() && room > 0) {
        const std::string more = "(" + counted(order.size() - shown, "more socket") + ")";
        lines.push_back(more.substr(0, width));
    }
    return lines;
}
