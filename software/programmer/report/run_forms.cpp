// The forms of the boards chosen when a run starts.
#include "report/run_forms.h"

#include <algorithm>

#include "report/summary.h"
#include "report/tagged_lines.h"

// Gives a run of chosen boards its output, in one form for a single board and another for several.
// The first hands the board a plain_text and passes the run's own messages on unchanged. The
// second settles at construction whether it draws rows or tagged lines, and its later calls follow
// that choice. It also stores each outcome at the board's place in the list, so that the closing
// summary keeps list order whichever board ends first.
single_text::single_text(report_writer write, terminal_view terminal, std::string bar_cell)
    : write_(std::move(write)), terminal_(std::move(terminal)), bar_cell_(std::move(bar_cell)) {}

std::unique_ptr<board_events> single_text::board_form(const board_label&) {
    return std::make_unique<plain_text>(write_, terminal_, bar_cell_);
}

void single_text::message(out_stream stream, const std::string& text) {
    write_(stream, text);
}

namespace {

// The keys are list positions, the same that place_of gives, so that a board's form finds the row
// made for it here.
terminal_rows::keyed_rows rows_of(const std::vector<board_label>& boards, uint32_t total_words) {
    terminal_rows::keyed_rows rows;
    for (size_t i = 0; i < boards.size(); ++i) {
        const board_label& board = boards[i];
        const std::string socket = !board.socket_in_tag ? ""
                                   : board.slot         ? *board.slot
                                                        : std::to_string(board.location);
        rows[i] = {socket, board.serial, board_state::starting, 0, 0, total_words};
        rows[i].unit_id = board.unit_id;
    }
    return rows;
}

}  // namespace

several_boards::several_boards(std::vector<board_label> boards, uint32_t total_words,
                               report_writer write, colours colour, std::optional<rows_output> rows)
    : boards_(std::move(boards)),
      write_(std::move(write)),
      colour_(colour),
      outcomes_(boards_.size()) {
    if (rows) {
        rows_ = std::make_unique<terminal_rows>(std::move(*rows), rows_rules{},
                                                rows_of(boards_, total_words));
    }
}

// Serial and location must both match, so boards that share a serial number stay apart. A board
// not in the list gives boards_.size(), for which at() in ended throws.
size_t several_boards::place_of(const board_label& board) const {
    const auto found = std::find_if(boards_.begin(), boards_.end(), [&](const board_label& b) {
        return b.serial == board.serial && b.location == board.location;
    });
    return static_cast<size_t>(found - boards_.begin());
}

std::unique_ptr<board_events> several_boards::board_form(const board_label& board) {
    if (rows_) {
        return rows_->form_of(place_of(board), tag_of(board));
    }
    return std::make_unique<tagged_lines>(tag_of(board), write_, colour_);
}

void several_boards::ended(const board_label& board, const board_outcome& outcome,
                           const board_counts&) {
    outcomes_.at(place_of(board)) = outcome;
}

void several_boards::message(out_stream stream, const std::string& text) {
    if (rows_) {
        rows_->write_above(stream, text);
    } else {
        write_(stream, with_warnings_coloured(text, colour_.on(stream)));
    }
}

// The counts passed in are not used: the summary is made from outcomes_, where a board whose end
// was not collected still has its default outcome.
void several_boards::finished(const board_counts&) {
    if (rows_) {
        rows_->finish();
    }
    std::vector<std::pair<std::string, board_outcome>> results;
    for (size_t i = 0; i < boards_.size(); ++i) {
        results.emplace_back(tag_of(boards_[i]), outcomes_[i]);
    }
    write_(out_stream::output, summary_text(results, colour_.output));
}
