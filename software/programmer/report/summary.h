// How each board of a several-board run ended, and the lines that sum that up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/run_report.h"

struct board_outcome {
    std::string serial;
    int status = 0;
    std::string failure;  // the first line of the board's failure message
};

// Passes everything on to the board's output form and keeps the first line of its failure.
class outcome_report : public run_report {
public:
    outcome_report(run_report& form, board_outcome& outcome) : form_(form), outcome_(outcome) {}

    void started() override { form_.started(); }
    void step(run_step step) override { form_.step(step); }
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void bootloader_found(int32_t version) override { form_.bootloader_found(version); }
    void progress_drawn(uint32_t sent, uint32_t total) override {
        form_.progress_drawn(sent, total);
    }
    void progress_ended() override { form_.progress_ended(); }
    void chunk_taken(uint32_t sent, uint32_t total) override { form_.chunk_taken(sent, total); }
    void finished(int status) override { form_.finished(status); }

private:
    run_report& form_;
    board_outcome& outcome_;
    bool failure_seen_ = false;
};

// "[SERIAL] programmed" or "[SERIAL] failed (status S): <line>" per board in the given order,
// then "N of M boards programmed".
std::string summary_text(const std::vector<board_outcome>& outcomes);

// 0 when every board was programmed, else the status of the first one that failed.
int overall_status(const std::vector<board_outcome>& outcomes);
