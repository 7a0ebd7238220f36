// Rows redrawn in place with ANSI escapes; every drawing is one write so that rows never tear.
#include "report/terminal_rows.h"

#include <algorithm>
#include <utility>

#include "report/tagged_lines.h"

namespace {

constexpr size_t STATE_WIDTH = 20;  // "failed (status -200)"
constexpr size_t MIN_BAR_CELLS = 10;
constexpr size_t MAX_BAR_CELLS = 62;
constexpr int DEFAULT_COLUMNS = 80;
constexpr char CLEAR_LINE[] = "\x1b[2K";
constexpr char CLEAR_BELOW[] = "\x1b[J";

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
        case board_state::failed:
            break;
    }
    return "failed (status " + std::to_string(row.status) + ")";
}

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

// Moves the cursor from below the block to its first row.
std::string cursor_to_top(size_t rows) {
    return rows == 0 ? "" : "\x1b[" + std::to_string(rows) + "A\r";
}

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

}  // namespace

std::string row_text(const board_row& row, size_t serial_width, int columns,
                     std::string_view cell) {
    const std::string head =
        padded(row.serial, serial_width) + "  " + padded(state_label(row), STATE_WIDTH) + " ";
    std::string percent = std::to_string(percent_of(row)) + "%";
    percent = std::string(percent.size() < 4 ? 4 - percent.size() : 0, ' ') + percent;
    // One column stays free: a row that fills the line would wrap on some terminals.
    const size_t room = columns > 1 ? static_cast<size_t>(columns) - 1 : 0;
    const size_t fixed = head.size() + 2 + 1 + percent.size();
    if (room >= fixed + MIN_BAR_CELLS) {
        const size_t cells = std::min(MAX_BAR_CELLS, room - fixed);
        return head + bar(row, cells, cell) + " " + percent;
    }
    return (head + percent).substr(0, room);
}

terminal_block::terminal_block(const std::vector<std::string>& serials, uint32_t total_words,
                               std::function<int()> columns, std::string cell, report_writer write)
    : columns_(std::move(columns)), cell_(std::move(cell)), write_(std::move(write)) {
    for (const std::string& serial : serials) {
        rows_.push_back({serial, board_state::starting, 0, 0, total_words});
        serial_width_ = std::max(serial_width_, serial.size());
    }
}

void terminal_block::set_state(size_t board, board_state state, int status) {
    const std::lock_guard<std::mutex> hold(lock_);
    rows_[board].state = state;
    rows_[board].status = status;
    redraw_if_changed();
}

void terminal_block::set_sent(size_t board, uint32_t sent, uint32_t total) {
    const std::lock_guard<std::mutex> hold(lock_);
    rows_[board].sent = sent;
    rows_[board].total = total;
    redraw_if_changed();
}

void terminal_block::write_above(out_stream stream, std::string_view text) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!drawn_.empty()) {
        write_(out_stream::output, cursor_to_top(drawn_.size()) + CLEAR_BELOW);
    }
    write_(stream, text);
    drawn_.clear();
    redraw_if_changed();
}

// Chunks arrive far more often than a row's text changes; only a change is drawn.
void terminal_block::redraw_if_changed() {
    const int reported = columns_();
    const int columns = reported > 0 ? reported : DEFAULT_COLUMNS;
    std::vector<std::string> texts;
    for (const board_row& row : rows_) {
        texts.push_back(row_text(row, serial_width_, columns, cell_));
    }
    if (texts == drawn_) {
        return;
    }
    std::string drawing = cursor_to_top(drawn_.size());
    for (const std::string& text : texts) {
        drawing += CLEAR_LINE + text + "\n";
    }
    write_(out_stream::output, drawing);
    drawn_ = std::move(texts);
}

void terminal_report::step(run_step step) {
    block_.set_state(board_, state_of(step));
}

void terminal_report::message(out_stream stream, message_kind kind, std::string_view text) {
    // The rows show the steps; only what explains a failure or warns is kept above them.
    if (kind != message_kind::normal) {
        block_.write_above(stream, prefixed_lines(serial_, text));
    }
}

void terminal_report::finished(int status) {
    block_.set_state(board_, status == 0 ? board_state::done : board_state::failed, status);
}
