// The forms of a station: one for logs and pipes and one for a terminal. They tell, besides each
// board's own events, boards arriving and leaving, each board's result with the counts so far,
// and the station's own messages. Its JSON form is the runs' own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "report/board_events.h"
#include "report/board_label.h"
#include "report/colour.h"
#include "report/run_report.h"
#include "report/terminal_rows.h"
#include "report/writer.h"

// Tagged lines: "[TAG] arrived", the boards' lines, "[TAG] programmed" and the counts line after
// each result, "[TAG] left"; the counts line is the last line of standard output. Results and
// warnings are coloured on the streams that take colours.
class station_lines : public run_report {
public:
    explicit station_lines(report_writer write, colours colour = {});

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    void arrived(const board_label& board) override;
    void left(const board_label& board) override;
    void ended(const board_label& board, const board_outcome& outcome,
               const board_counts& counts) override;
    void message(out_stream stream, const std::string& text) override;
    void socket_went_bad(const board_label& board, size_t failures) override;
    void socket_table(const std::string& table) override;
    void finished(const board_counts& counts) override;

private:
    void write(out_stream stream, std::string_view text);

    report_writer write_;
    colours colour_;
    std::mutex mutex_;
    bool counts_last_ = false;  // the last line on standard output is the counts line
};

// The time of day as a row shows it, "14:03".
using clock_text = std::function<std::string()>;

// One row per socket seen, in location order, under a line with the counts; messages above. A
// row keeps a board's result until the board leaves; an empty socket shows the last result that
// it saw, and a refused board says why it is refused. When the rows do not fit, those of the
// boards being programmed and the latest results come first, and the rest are counted.
class station_rows : public run_report {
public:
    station_rows(uint32_t total_words, rows_output out, clock_text now = local_time_of_day);

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    void arrived(const board_label& board) override;
    void left(const board_label& board) override;
    void ended(const board_label& board, const board_outcome& outcome,
               const board_counts& counts) override;
    void running(size_t boards, bool finishing) override;
    void refused(const std::vector<refused_board>& boards) override;
    void message(out_stream stream, const std::string& text) override;
    void socket_went_bad(const board_label& board, size_t failures) override;
    void socket_table(const std::string& table) override;
    void finished(const board_counts& counts) override;

    std::vector<std::string> compose(int columns, int rows) { return rows_.compose(columns, rows); }

private:
    // What the line above the rows tells, changed under the rows' lock.
    struct status {
        board_counts counts;
        size_t running = 0;
        bool finishing = false;
    };

    // The counts come first: on a narrow screen what the station is doing goes.
    std::string status_line(size_t width) const;

    uint32_t total_words_;
    clock_text now_;
    report_writer write_;
    status status_;
    std::vector<refused_board> refused_;
    uint64_t results_ = 0;  // changed under the rows' lock
    std::string table_;     // written between the rows and the counts line
    terminal_rows rows_;    // last: its painter draws what is above
};
