// What a station tells besides each board's own events: boards arriving and leaving, each
// board's result with the counts so far, and the station's own messages. One form for logs and
// pipes, one for a terminal and one for JSON.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"
#include "report/board_events.h"
#include "report/board_label.h"
#include "report/colour.h"
#include "report/terminal_painter.h"
#include "report/terminal_rows.h"
#include "report/writer.h"

struct station_counts {
    size_t programmed = 0;
    size_t failed = 0;
};

// "N programmed, M failed", without a line feed.
std::string counts_text(const station_counts& counts);

// A board that the station leaves alone for as long as it stays in its socket.
struct refused_board {
    board_label board;
    // Another board that reports its serial number; none when the board reports no serial number.
    std::optional<board_label> twin;
};

class station_report {
public:
    virtual ~station_report() = default;

    // The form of one board's run, which lives as long as the run.
    virtual std::unique_ptr<board_events> board_form(const board_label& board) = 0;

    virtual void arrived(const board_label&) {}
    virtual void left(const board_label&) {}

    // A board's run ended with `outcome`; `counts` include it.
    virtual void ended(const board_label&, const board_outcome&, const station_counts&) {}

    // The station is waiting for boards, programming some, or finishing those it programs.
    virtual void running(size_t, bool) {}

    // The boards refused after a reading of the list, in location order: every one still there.
    virtual void refused(const std::vector<refused_board>&) {}

    // A message of the station's own, whole lines.
    virtual void message(out_stream stream, const std::string& text) = 0;

    // The station ends.
    virtual void finished(const station_counts&) {}
};

// Tagged lines: "[TAG] arrived", the boards' lines, "[TAG] programmed" and the counts line after
// each result, "[TAG] left"; the counts line is the last line of standard output. Results and
// warnings are coloured on the streams that take colours.
class station_lines : public station_report {
public:
    explicit station_lines(report_writer write, colours colour = {});

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    void arrived(const board_label& board) override;
    void left(const board_label& board) override;
    void ended(const board_label& board, const board_outcome& outcome,
               const station_counts& counts) override;
    void message(out_stream stream, const std::string& text) override;
    void finished(const station_counts& counts) override;

private:
    void write(out_stream stream, std::string_view text);

    report_writer write_;
    colours colour_;
    std::mutex mutex_;
    bool counts_last_ = false;  // the last line on standard output is the counts line
};

// JSON Lines: the boards' events with "arrived" and "left" events; the station's messages stay
// on standard error.
class station_json : public station_report {
public:
    station_json(report_writer write, std::string sha256);

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    void arrived(const board_label& board) override;
    void left(const board_label& board) override;
    void message(out_stream stream, const std::string& text) override;

private:
    report_writer write_;
    std::string sha256_;
};

// The time of day as a row shows it, "14:03".
using clock_text = std::function<std::string()>;

// One row per socket seen, in location order, under a line with the counts; messages above. A
// row keeps a board's result until the board leaves; an empty socket shows the last result that
// it saw, and a refused board says why it is refused.
class station_rows : public station_report {
public:
    station_rows(uint32_t total_words, rows_output out, clock_text now = local_time_of_day);

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    void arrived(const board_label& board) override;
    void left(const board_label& board) override;
    void ended(const board_label& board, const board_outcome& outcome,
               const station_counts& counts) override;
    void running(size_t boards, bool finishing) override;
    void refused(const std::vector<refused_board>& boards) override;
    void message(out_stream stream, const std::string& text) override;
    void finished(const station_counts& counts) override;

    std::vector<std::string> compose(int columns, int rows);

    // What a board's events change in its socket's row.
    void set_state(uint32_t location, board_state state, int status = 0);
    void set_sent(uint32_t location, uint32_t sent, uint32_t total);
    void clear_bar(uint32_t location);
    void set_waiting(uint32_t location, uint32_t seconds);
    void write_above(out_stream stream, std::string_view tag, std::string_view text);

private:
    struct last_result {
        board_state state;
        std::string time;
    };
    struct socket_row {
        std::string socket;  // its name
        board_row row;
        bool empty = true;
        std::optional<last_result> last;  // of the board that left it
        std::string refusal;              // "refused: ...", while a refused board is in it
        uint64_t changed = 0;             // when its result came, for the rows that fit first
    };

    socket_row& row_at(uint32_t location);
    row_cells cells_of_socket(const socket_row& s) const;
    std::string status_line(size_t width) const;

    uint32_t total_words_;
    rows_output out_;
    clock_text now_;
    std::mutex mutex_;
    std::map<uint32_t, socket_row> sockets_;
    std::vector<refused_board> refused_;
    station_counts counts_;
    size_t running_ = 0;
    bool finishing_ = false;
    uint64_t results_ = 0;
    std::unique_ptr<terminal_painter> painter_;  // last: it draws what is above
};
