// The machine-readable output of a run: JSON Lines on standard output, one object per event, for
// one board, several or a station.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "report/board_events.h"
#include "report/board_label.h"
#include "report/run_report.h"
#include "report/tagged_lines.h"
#include "report/writer.h"

struct json_event_options {
    // One board reports every chunk; several report tenths, as their text form does.
    bool every_chunk = true;
    // Several boards tag the human messages left on standard error.
    bool tag_errors = false;
    // The image's, which the start event names.
    std::string sha256;
};

// The fields that begin every event of the board: its serial number and, where sockets count,
// its location and its socket's name.
std::string json_board_fields(const board_label& label);

class json_events : public board_events {
public:
    json_events(board_label label, json_event_options options, report_writer write);

    void started() override;
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void bootloader_found(int32_t version) override;
    void chunk_taken(uint32_t sent, uint32_t total) override;
    void retrying(int attempt, int attempts) override;
    void stalled(uint32_t seconds) override;
    void finished(const board_outcome& outcome) override;

private:
    void event(std::string_view name, const std::string& fields = "");

    board_label label_;
    std::string tag_;
    json_event_options options_;
    report_writer write_;
    tenth_tracker tenths_;
};

// The JSON form of a run: each board's events; a station's boards arriving and leaving as events
// too, its own messages on standard error. One board alone tells every chunk and leaves its
// messages untagged, as a single run does.
class json_report : public run_report {
public:
    json_report(report_writer write, std::string sha256, bool several);

    std::unique_ptr<board_events> board_form(const board_label& board) override;
    bool tells_disconnections() const override { return several_; }
    void arrived(const board_label& board) override;
    void left(const board_label& board) override;
    void message(out_stream stream, const std::string& text) override;
    void socket_went_bad(const board_label& board, size_t failures) override;

private:
    report_writer write_;
    std::string sha256_;
    bool several_;
};
