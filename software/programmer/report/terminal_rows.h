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
    std::string name;  // the board as its row names it, shown printable
    board_state state = board_state::starting;
    int status = 0;  // once failed
    uint32_t sent = 0;
    uint32_t total = 0;
};

// "programming", "failed (status -101)" and so on.
std::string state_label(const board_row& row);

// The state a row shows during a step, and once the run ended.
board_state state_of(run_step step);
board_state state_of(const board_outcome& outcome);

// The row as drawn: name (padded to `name_width`), state, bar and percentage, narrower than
// `columns` so that the terminal never wraps it; on a narrow terminal the bar goes first, then
// the state and the name are cut, but the share stays. `cell` is one bar cell, one column wide.
std::string row_text(const board_row& row, size_t name_width, int columns, std::string_view cell);

// The rows of every board of a run, which the boards' threads update and a painter draws.
class board_rows {
public:
    board_rows(const std::vector<std::string>& names, uint32_t total_words, std::string cell,
               report_writer write, std::function<int()> columns, std::function<int()> rows);

    void set_state(size_t board, board_state state, int status = 0);
    void set_sent(size_t board, uint32_t sent, uint32_t total);
    // The bar empty again, for an attempt that sends the image anew.
    void clear_bar(size_t board);
    void write_above(out_stream stream, std::string text);

    // The last drawing; the block then stays on the screen as it is.
    void finish();

    std::vector<std::string> compose(int columns, int rows);

private:
    std::mutex mutex_;
    std::vector<board_row> rows_;
    size_t name_width_ = 0;
    std::string cell_;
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
    void finished(const board_outcome& outcome) override;

private:
    board_rows& rows_;
    size_t board_;
    std::string tag_;
};
