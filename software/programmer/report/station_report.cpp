// The station's output forms.
#include "report/station_report.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "report/json_events.h"
#include "report/summary.h"
#include "report/tagged_lines.h"

namespace {

std::string socket_name(const board_label& board) {
    return board.slot ? *board.slot : std::to_string(board.location);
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
            rows_.write_above(stream, tagged(tag_, text));
        }
    }
    void chunk_taken(uint32_t sent, uint32_t total) override {
        rows_.set_sent(location_, sent, total);
    }
    void retrying(int, int) override { rows_.clear_bar(location_); }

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

station_lines::station_lines(report_writer write) : write_(std::move(write)) {}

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
        tag_of(board), [this](out_stream stream, std::string_view text) { write(stream, text); });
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
    write_(out_stream::output, result_line(tag_of(board), outcome) + counts_text(counts) + "\n");
    counts_last_ = true;
}

void station_lines::message(out_stream stream, const std::string& text) {
    write(stream, text);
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

station_rows::station_rows(std::string cell, uint32_t total_words, report_writer write,
                           std::function<int()> columns, std::function<int()> rows)
    : cell_(std::move(cell)), total_words_(total_words), write_(write) {
    painter_ = std::make_unique<terminal_painter>(
        [this](int width, int height) { return compose(width, height); }, std::move(write),
        std::move(columns), std::move(rows));
}

station_rows::socket_row& station_rows::row_at(uint32_t location) {
    socket_row& s = sockets_[location];
    if (s.row.name.empty()) {
        s.row.name = std::to_string(location);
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
        s.row = {socket_name(board) + " " + board.serial, board_state::starting, 0, 0,
                 total_words_};
        s.empty = false;
    }
    painter_->changed();
}

void station_rows::left(const board_label& board) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(board.location);
        s.row = {socket_name(board), board_state::starting, 0, 0, 0};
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

void station_rows::message(out_stream stream, const std::string& text) {
    painter_->write_above(stream, text);
}

void station_rows::finished(const station_counts& counts) {
    painter_->finish();
    write_(out_stream::output, counts_text(counts) + "\n");
}

void station_rows::set_state(uint32_t location, board_state state, int status) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        socket_row& s = row_at(location);
        s.row.state = state;
        s.row.status = status;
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

void station_rows::write_above(out_stream stream, std::string text) {
    painter_->write_above(stream, std::move(text));
}

std::vector<std::string> station_rows::compose(int columns, int rows) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const size_t width = columns > 1 ? static_cast<size_t>(columns) - 1 : 0;
    std::string status = counts_text(counts_) + "; ";
    status += finishing_      ? "finishing " + std::to_string(running_) + " boards"
              : running_ == 0 ? "waiting for boards"
                              : "programming " + std::to_string(running_) + " boards";
    std::vector<std::string> lines = {status.substr(0, width)};
    size_t name_width = 0;
    std::vector<const socket_row*> order;
    for (const auto& [location, s] : sockets_) {
        name_width = std::max(name_width, s.row.name.size());
        order.push_back(&s);
    }
    // Below the status line and above the line that stays free.
    const size_t room = rows > 2 ? static_cast<size_t>(rows) - 2 : 0;
    if (order.size() > room) {
        // The boards being programmed and the latest results matter most.
        std::stable_sort(order.begin(), order.end(), [](const socket_row* a, const socket_row* b) {
            const auto rank = [](const socket_row* s) {
                return s->empty ? 2 : s->changed == 0 ? 0 : 1;
            };
            return rank(a) != rank(b) ? rank(a) < rank(b) : a->changed > b->changed;
        });
    }
    const size_t shown = order.size() <= room ? order.size() : (room > 0 ? room - 1 : 0);
    for (size_t i = 0; i < shown; ++i) {
        const socket_row& s = *order[i];
        lines.push_back(
            s.empty ? (s.row.name + std::string(name_width - s.row.name.size() + 2, ' ') + "empty")
                          .substr(0, width)
                    : row_text(s.row, name_width, columns, cell_));
    }
    if (shown < order.size() && room > 0) {
        const std::string more = "(" + std::to_string(order.size() - shown) + " more sockets)";
        lines.push_back(more.substr(0, width));
    }
    return lines;
}
