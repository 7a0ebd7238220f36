// The single run's output form, byte for byte as users and their scripts know it.
#include "report_plain.h"

#include "progress.h"

void plain_report::message(out_stream stream, message_kind, std::string_view text) {
    console_write(stream, text);
}

void plain_report::progress_drawn(uint32_t sent, uint32_t total) {
    console_write(out_stream::output, progress_line(sent, total));
}

void plain_report::progress_ended() {
    console_write(out_stream::output, "\n");
}
