// Board rows: what each row says, and how rows fit the terminal.
#include "report/terminal_rows.h"

#include <algorithm>
#include <utility>

#include "progress.h"
#include "report/device_text.h"
#include "report/tagged_lines.h"

namespace {

constexpr size_t STATE_WIDTH = 20;  // "failed (status -200)"
constexpr size_t MIN_BAR_CELLS = 10;
constexpr size_t MAX_BAR_CELLS = PROGRESS_CELLS;  // as wide as the single run's

std::string padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

uint64_t percent_of(const board_row& row) {
    return row.total == 0 ? 0 : uint64_t{row.sent} * 100 / row.total;
}

std::string bar(const board_row& row, size_t cells, std::string_view cell) {
    const uint64_t full =
        row.total == 0 ? 0 : std::min<uint64_t>(cells, uint64_t{row.sent} * cells / row.total);
    std::string text = "|";
    for (uint64_t i = 0; i < full; ++i) {
        text += cell;
    }
    return text + std::string(cells - full, ' ') + "|";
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

board_state state_of(const board_outcome& outcome) {
    if (outcome.interrupted) {
        return board_state::interrupted;
    }
    return outcome.status == 0 ? board_state::done : board_state::failed;
}

std::string state_label(const board_row& row) {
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

std::string row_text(const board_row& row, size_t name_width, int columns, std::string_view cell) {
    const std::string head = padded(printable(row.name), name_width) + "  " +
                             padded(state_label(row), STATE_WIDTH) + " ";
    std::string percent = std::to_string(percent_of(row)) + "%";
    percent = std::string(percent.size() < 4 ? 4 - percent.size() : 0, ' ') + percent;
    // One column stays free: a row that fills the line would wrap on some terminals.
    const size_t room = columns > 1 ? static_cast<size_t>(columns) - 1 : 0;
    const size_t fixed = head.size() + 2 + 1 + percent.size();
    if (room >= fixed + MIN_BAR_CELLS) {
        const size_t cells = std::min(MAX_BAR_CELLS, room - fixed);
        return head + bar(row, cells, cell) + " " + percent;
    }
    // A share cut short would show another number.
    const std::string share = percent.substr(percent.find_first_not_of(' '));
    if (room < share.size()) {
        return "";
    }
    if (room <= percent.size()) {
        return percent.substr(percent.size() - room);
    }
    return head.substr(0, std::min(head.size(), room - percent.size())) + percent;
}

board_rows::board_rows(const std::vector<std::string>& names, uint32_t total_words,
                       std::string cell, report_writer write, std::function<int()> columns,
                       std::function<int()> rows)
    : cell_(std::move(cell)) {
    for (const std::string& name : names) {
        rows_.push_back({name, board_state::starting, 0, 0, total_words});
        name_width_ = std::max(name_width_, name.size());
    }
    painter_ = std::make_unique<terminal_painter>(
        [this](int width, int height) { return compose(width, height); }, std::move(write),
        std::move(columns), std::move(rows));
}

void board_rows::set_state(size_t board, board_state state, int status) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        rows_[board].state = state;
        rows_[board].status = status;
    }
    painter_->changed();
}

void board_rows::set_sent(size_t board, uint32_t sent, uint32_t total) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        rows_[board].sent = sent;
        rows_[board].total = total;
    }
    painter_->changed();
}

void board_rows::clear_bar(size_t board) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        rows_[board].sent = 0;
    }
    painter_->changed();
}

void board_rows::write_above(out_stream stream, std::string text) {
    painter_->write_above(stream, std::move(text));
}

void board_rows::finish() {
    painter_->finish();
}

std::vector<std::string> board_rows::compose(int columns, int rows) {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> lines;
    // Rows that would not fit are named by their count: a terminal made smaller during the run
    // must not scroll the block apart.
    const size_t room = rows > 1 ? static_cast<size_t>(rows) - 1 : 0;
    const size_t shown = rows_.size() <= room ? rows_.size() : (room > 0 ? room - 1 : 0);
    for (size_t i = 0; i < shown; ++i) {
        lines.push_back(row_text(rows_[i], name_width_, columns, cell_));
    }
    if (shown < rows_.size() && room > 0) {
        const std::string more = "(" + std::to_string(rows_.size() - shown) + " more boards)";
        lines.push_back(more.substr(0, columns > 1 ? static_cast<size_t>(columns) - 1 : 0));
    }
    return lines;
}

void terminal_rows::step(run_step step) {
    rows_.set_state(board_, state_of(step));
}

void terminal_rows::message(out_stream stream, message_kind kind, std::string_view text) {
    // The rows show the steps; only what explains a failure or warns is kept above them.
    if (kind != message_kind::normal) {
        rows_.write_above(stream, tagged(tag_, text));
    }
}

void terminal_rows::finished(const board_outcome& outcome) {
    rows_.set_state(board_, state_of(outcome), outcome.status);
}
