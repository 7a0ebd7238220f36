// The text forms of a run of the boards chosen when it starts: a single run's own text for one
// board; for several, each board's lines tagged, or its row on a terminal, then the summary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/board_events.h"
#include "report/board_label.h"
#include "report/colour.h"
#include "report/plain_text.h"
#include "report/run_report.h"
#include "report/terminal_rows.h"
#include "report/writer.h"

// One board's run as it always showed: its messages as they stand and the progress bar.
class single_text : public run_report {
public:
    single_text(report_writer write, terminal_view terminal, std::string bar_cell);

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    bool tells_disconnections() const override { return false; }
    void message(out_stream stream, const std::string& text) override;

private:
    report_writer write_;
    terminal_view terminal_;
    std::string bar_cell_;
};

// Several boards: their lines tagged or, given `rows`, a row each on the terminal; then the
// result of each board in list order and the count programmed.
class several_boards : public run_report {
public:
    several_boards(std::vector<board_label> boards, uint32_t total_words, report_writer write,
                   colours colour, std::optional<rows_output> rows = std::nullopt);

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    void ended(const board_label& board, const board_outcome& outcome,
               const board_counts& counts) override;
    void message(out_stream stream, const std::string& text) override;
    void finished(const board_counts& counts) override;

private:
    // The board's place in the list.
    size_t place_of(const board_label& board) const;

    std::vector<board_label> boards_;
    report_writer write_;
    colours colour_;
    std::vector<board_outcome> outcomes_;  // in list order, as each end is collected
    std::unique_ptr<terminal_rows> rows_;
};
