// The single run's output form.
#include "report/plain_text.h"

#include <utility>

#include "report/progress_line.h"
#include "report/tagged_lines.h"
#include "report/unit_id_state.h"

terminal_view console_view() {
    return {console_is_terminal, console_columns};
}

plain_text::plain_text(report_writer write, terminal_view terminal, std::string bar_cell)
    : write_(std::move(write)), terminal_(std::move(terminal)), bar_cell_(std::move(bar_cell)) {}

// Redirected output stays byte for byte as scripts know it; only a terminal gets the line feeds
// that keep a message off the progress line and the prompt off the message's last line.
void plain_text::message(out_stream stream, message_kind, std::string_view text) {
    if (progress_on_screen_ && terminal_.is_terminal(out_stream::output)) {
        write_(out_stream::output, "\n");
    }
    progress_on_screen_ = false;
    progress_unended_ = progress_unended_ && stream != out_stream::output;
    if (!text.empty() && text.back() != '\n' && terminal_.is_terminal(stream)) {
        write_(stream, std::string(text) + "\n");
        return;
    }
    write_(stream, text);
}

void plain_text::progress_drawn(uint32_t sent, uint32_t total) {
    const int columns = terminal_.is_terminal(out_stream::output) ? terminal_.columns() : 0;
    write_(out_stream::output, columns > 0 ? progress_line_within(sent, total, bar_cell_, columns)
                                           : progress_line(sent, total, bar_cell_));
    progress_on_screen_ = true;
    progress_unended_ = true;
}

void plain_text::progress_ended() {
    write_(out_stream::output, "\n");
    progress_on_screen_ = false;
    progress_unended_ = false;
}

void plain_text::retrying(int attempt, int attempts) {
    message(out_stream::output, message_kind::normal, retry_text(attempt, attempts) + "\n");
}

void plain_text::finished(const board_outcome& outcome) {
    if (outcome.unit_id_state) {
        // A line of its own also where a failure cut the progress line short in a file.
        if (progress_unended_) {
            write_(out_stream::output, "\n");
        }
        message(out_stream::output, message_kind::normal,
                unit_id_closing_line(outcome.unit_id, *outcome.unit_id_state) + "\n");
    }
}
