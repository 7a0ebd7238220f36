// A single run's own text: every message as it stands and the progress line redrawn in place,
// byte for byte as users and their scripts know it when redirected.
#pragma once

#include <functional>
#include <string>

#include "report/board_events.h"
#include "report/writer.h"

// What the form needs to know of the terminal, if the output shows on one.
struct terminal_view {
    std::function<bool(out_stream)> is_terminal;
    std::function<int()> columns;  // 0 when unknown
};

// The console as it is.
terminal_view console_view();

class plain_text : public board_events {
public:
    plain_text(report_writer write, terminal_view terminal, std::string bar_cell);

    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void progress_drawn(uint32_t sent, uint32_t total) override;
    void progress_ended() override;
    void retrying(int attempt, int attempts) override;
    // With a unit ID, what became of it: "Unit ID 100231 programmed".
    void finished(const board_outcome& outcome) override;

private:
    report_writer write_;
    terminal_view terminal_;
    std::string bar_cell_;
    // A drawing ends in a carriage return: on a terminal, a message must start a line of its own.
    bool progress_on_screen_ = false;
    // Standard output's last line is a drawing without its line feed, wherever it goes.
    bool progress_unended_ = false;
};
