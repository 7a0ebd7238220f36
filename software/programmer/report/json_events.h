// The machine-readable output of a run: JSON Lines on standard output, one object per event.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/run_report.h"
#include "report/tagged_lines.h"
#include "report/writer.h"

struct json_report_options {
    // One board reports every chunk; several report tenths, as their text form does.
    bool every_chunk = true;
    // Several boards tag the human messages left on standard error with the serial number.
    bool prefix_errors = false;
};

class json_report : public run_report {
public:
    json_report(std::string serial, json_report_options options, report_writer write);

    void started() override;
    void step(run_step) override {}
    void message(out_stream stream, message_kind kind, std::string_view text) override;
    void bootloader_found(int32_t version) override;
    void progress_drawn(uint32_t, uint32_t) override {}
    void progress_ended() override {}
    void chunk_taken(uint32_t sent, uint32_t total) override;
    void finished(int status) override;

private:
    void event(std::string_view name, const std::string& fields);

    std::string serial_;
    json_report_options options_;
    report_writer write_;
    tenth_tracker tenths_;
    std::string failure_;
    std::chrono::steady_clock::time_point start_;
};
