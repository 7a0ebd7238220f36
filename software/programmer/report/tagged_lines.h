// The output of one board among several when standard output is no terminal: every line whole,
// tagged with the board's serial number, and the progress in tenths instead of a bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/run_report.h"
#include "report/writer.h"

// `text` with "[SERIAL] " before every line and a line feed after the last.
std::string prefixed_lines(std::string_view serial, std::string_view text);

// The multiple of 10 that the share of `sent` of `total` words has reached (100 for an empty
// total, beyond 100 once an image that grew overran its size).
uint32_t progress_tenth(uint32_t sent, uint32_t total);

// Tells when a board's share sent reaches a higher multiple of 10 than it last told.
struct tenth_tracker {
    uint32_t last = 0;

    // The new multiple reached, or -1 when there is none.
    int64_t advance(uint32_t sent, uint32_t total);
};

class prefixed_report : public run_report {
public:
    prefixed_report(std::string serial, report_writer write);

    void started() override {}
    void step(run_step) override {}
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void bootloader_found(int32_t) override {}
    void progress_drawn(uint32_t, uint32_t) override {}
    void progress_ended() override {}
    void chunk_taken(uint32_t sent, uint32_t total) override;
    void finished(int) override {}

private:
    std::string serial_;
    report_writer write_;
    tenth_tracker tenths_;
};
