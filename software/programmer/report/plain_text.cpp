// The single run's output form, byte for byte as users and their scripts know it.
#include "report/plain_text.h"

#include <string>

#include "progress.h"

// Redirected output stays byte for byte as scripts know it; only a terminal gets the line feeds
// that keep a message off the progress line and the prompt off the message's last line.
void plain_report::message(out_stream stream, message_kind, std::string_view text) {
    if (progress_on_screen_ && console_is_terminal(out_stream::output)) {
        console_write(out_stream::output, "\n");
    }
    progress_on_screen_ = false;
    if (!text.empty() && text.back() != '\n' && console_is_terminal(stream)) {
        console_write(stream, std::string(text) + "\n");
        return;
    }
    console_write(stream, text);
}

void plain_report::progress_drawn(uint32_t sent, uint32_t total) {
    console_write(out_stream::output, progress_line(sent, total));
    progress_on_screen_ = true;
}

void plain_report::progress_ended() {
    console_write(out_stream::output, "\n");
    progress_on_screen_ = false;
}
