// The output of several boards on a terminal: one line per board, redrawn in place, with the
// messages that explain a failure written above the block.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/run_report.h"
#include "report/writer.h"

enum class board_state { starting, restarting, checking, programming, finishing, done, failed };

struct board_row {
    std::string serial;
    board_state state = board_state::starting;
    int status = 0;  // once failed
    uint32_t sent = 0;
    uint32_t total = 0;
};

// The row as drawn: serial (padded to `serial_width`), state, bar and percentage, shorter than
// `columns` so that the terminal never wraps it. `cell` is one bar cell, one column wide.
std::string row_text(const board_row& row, size_t serial_width, int columns, std::string_view cell);

// The block of rows that every board's form updates; shared by the boards' threads.
class terminal_block {
public:
    // `columns` tells the terminal's width at each drawing (0 when unknown), so that rows follow
    // a window that is resized.
    terminal_block(const std::vector<std::string>& serials, uint32_t total_words,
                   std::function<int()> columns, std::string cell, report_writer write);

    void set_state(size_t board, board_state state, int status = 0);
    void set_sent(size_t board, uint32_t sent, uint32_t total);

    // Writes `text` on `stream` above the block and draws the block again below it.
    void write_above(out_stream stream, std::string_view text);

private:
    void redraw_if_changed();

    std::mutex lock_;
    std::vector<board_row> rows_;
    std::vector<std::string> drawn_;
    size_t serial_width_ = 0;
    std::function<int()> columns_;
    std::string cell_;
    report_writer write_;
};

class terminal_report : public run_report {
public:
    terminal_report(terminal_block& block, size_t board, std::string serial)
        : block_(block), board_(board), serial_(std::move(serial)) {}

    void started() override { block_.set_state(board_, board_state::starting); }
    void step(run_step step) override;
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void bootloader_found(int32_t) override {}
    void progress_drawn(uint32_t, uint32_t) override {}
    void progress_ended() override {}
    void chunk_taken(uint32_t sent, uint32_t total) override {
        block_.set_sent(board_, sent, total);
    }
    void finished(int status) override;

private:
    terminal_block& block_;
    size_t board_;
    std::string serial_;
};
