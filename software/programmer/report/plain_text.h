// A single run's own text: every message as it stands and the progress line redrawn in place.
#pragma once

#include "report/run_report.h"

class plain_report : public run_report {
public:
    void started() override {}
    void step(run_step) override {}
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void bootloader_found(int32_t) override {}
    void progress_drawn(uint32_t sent, uint32_t total) override;
    void progress_ended() override;
    void chunk_taken(uint32_t, uint32_t) override {}
    void finished(int) override {}

private:
    // A drawing ends in a carriage return: on a terminal, a message must start a line of its own.
    bool progress_on_screen_ = false;
};
