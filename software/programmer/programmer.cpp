// programmer <binary_image> [board_index]: writes an image into the board's flash through its
// bootloader. Its main line, and one board's run step by step with its checks, whose messages name
// this file and line.
#include <cstdint>
#include <string>

#include "base/text_format.h"
#include "board_link/connection.h"
#include "board_link/control_lines.h"
#include "board_link/pipe_writes.h"
#include "board_link/poll_pacer.h"
#include "board_link/protocol.h"
#include "board_link/registers.h"
#include "board_link/reply_decoder.h"
#include "board_link/stop.h"
#include "commands/commands.h"
#include "d3xx/d3xx.h"
#include "image/image_file.h"
#include "options.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/heap.h"
#include "platform/signals.h"
#include "platform/stop_events.h"
#include "report/board_events.h"
#include "report/board_label.h"
#include "report/failure_messages.h"
#include "runs/board_run.h"
#include "runs/stall_report.h"
#include "stopping/stop_requests.h"

#ifndef PROGRAMMER_SUPPORT_EMAIL
#error "PROGRAMMER_SUPPORT_EMAIL names the support address; the build sets it"
#endif

namespace {

// Ends a board's run, or one attempt at it: thrown by the checks once their message is out,
// caught by run_board, which closes the connection.
struct run_failure {
    int status;
};

// Ends a board's run at one of its waits, once its stop was requested.
struct run_stopped {};

constexpr char NOTIFICATIONS_UNSUPPORTED[] =
    "ERROR: The D3XX library or the bridge cannot notify the program of data from the board: "
    "use library release 1.0.4 or later, and a chip configuration with notifications on both IN "
    "channels\n";

// One board's run: its connection, where it tells what happens, and the text of its failure.
struct board_session {
    board_session(board_events& board_events, const board_stop& board_stop)
        : conn(board_stop.token()), events(board_events) {}

    board_connection conn;
    board_events& events;
    std::string failure;
};

void tell(board_session& s, const std::string& text) {
    s.events.message(out_stream::output, message_kind::normal, text);
}

void explain(board_session& s, out_stream stream, const std::string& text) {
    s.failure += text;
    s.events.message(stream, message_kind::failure, text);
}

[[noreturn]] void fail(board_session& s, out_stream stream, const std::string& text, int status) {
    explain(s, stream, text);
    throw run_failure{status};
}

void stop_if_requested(board_session& s) {
    if (s.conn.stop.stop_requested()) {
        throw run_stopped{};
    }
}

// A register read whose failure the caller decides on; a stop ends the run instead.
link_status unless_stopped(board_session& s, const link_status& result) {
    if (result.stopped()) {
        throw run_stopped{};
    }
    stop_if_requested(s);
    return result;
}

void check_status(board_session& s, FT_STATUS status, int line) {
    if (noted(s.conn, status) == FT_OK) {
        return;
    }
    explain(s, out_stream::output, status_check_message(__FILE__, line, status));
    // Libraries too old to notify say so only through this status; the status alone would not
    // tell a user what to change.
    if (status == FT_NOT_SUPPORTED) {
        explain(s, out_stream::error, NOTIFICATIONS_UNSUPPORTED);
    }
    throw run_failure{-1};
}

void check_status(board_session& s, const link_status& result, int line) {
    if (result.stopped()) {
        throw run_stopped{};
    }
    if (!result.ok()) {
        check_status(s, result.status != FT_OK ? result.status : FT_OTHER_ERROR, line);
    }
}

void check_not_null(board_session& s, const void* pointer, int line) {
    if (pointer == nullptr) {
        fail(s, out_stream::output, null_check_message(__FILE__, line), -1);
    }
}

void check_register(board_session& s, const link_status& result, int line) {
    if (result.ok()) {
        return;
    }
    // A read that a stop cut short is no failure of the board.
    stop_if_requested(s);
    if (result.stopped()) {
        throw run_stopped{};
    }
    fail(s, out_stream::error, register_error_message(__FILE__, line, PROGRAMMER_SUPPORT_EMAIL),
         -200);
}

// A wait for a bit of the control register: its polls paced once it is long, and the board's
// form told how long it has lasted.
class bit_wait {
public:
    explicit bit_wait(board_session& s) : s_(s), report_(s.events) {}

    // Before each poll; a stop ends the run here.
    void before_poll() {
        if (!pacer_.before_poll(s_.conn.stop)) {
            throw run_stopped{};
        }
        report_.waited(pacer_.waited());
    }

    // The bit came, or the wait ended otherwise.
    void done() { report_.ended(); }

private:
    board_session& s_;
    poll_pacer pacer_;
    stall_report report_;
};

#define CHECK_STATUS(s, call) check_status(s, call, __LINE__)
#define CHECK_NOT_NULL(s, pointer) check_not_null(s, pointer, __LINE__)
#define CHECK_REGISTER(s, call) check_register(s, call, __LINE__)

void open_board(board_session& s, const char* serial) {
    board_connection& conn = s.conn;
    const d3xx_functions& ft = d3xx();
    CHECK_NOT_NULL(s, reply_queue_open(conn.replies));
    if (open_bridge(conn, serial) != FT_OK) {
        fail(s, out_stream::error, "ERROR: Could not open device\n", -100);
    }
    conn.scratch = new (std::nothrow) uint8_t[SCRATCH_SIZE];
    CHECK_NOT_NULL(s, conn.scratch);
    CHECK_STATUS(s, ft.FT_SetNotificationCallback(conn.handle, on_bridge_notification, &conn));
    for (uint8_t pipe : BRIDGE_PIPES) {
        CHECK_STATUS(s, ft.FT_SetPipeTimeout(conn.handle, pipe, d3xx_pipe_timeout_ms(pipe)));
    }
    CHECK_STATUS(s, configure_board_lines(conn));
}

// Restarts the board into its bootloader, with one more restart if it does not answer as one.
// Returns the bootloader's version.
uint32_t enter_bootloader(board_session& s) {
    board_connection& conn = s.conn;
    tell(s, "Rebooting board into bootloader mode.\n");
    uint32_t value = 0;
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= 2;
        stop_if_requested(s);
        s.events.step(run_step::restarting);
        CHECK_STATUS(s, reboot_to_bootloader(conn));
        s.events.step(run_step::checking);
        reply_queue_discard(conn.replies);
        // A failed read leaves the preset, which then shows in the message on the last attempt.
        value = 0xFFFFFFFF;
        if (!unless_stopped(s, read_register(conn, REG_ID, value)).ok() && !last) {
            continue;
        }
        if (value != BOOTLOADER_MAGIC) {
            if (!last) {
                continue;
            }
            fail(s, out_stream::error,
                 format("ERROR: Invalid bootloader image. res: %d\n", static_cast<int32_t>(value)),
                 -101);
        }
        value = 0xFFFFFFFE;
        if (!unless_stopped(s, read_register(conn, REG_MODE, value)).ok() && !last) {
            continue;
        }
        if (value != 1) {
            if (!last) {
                continue;
            }
            fail(s, out_stream::error,
                 format("ERROR: Image not in bootloader mode. res: %d\n",
                        static_cast<int32_t>(value)),
                 -101);
        }
        CHECK_REGISTER(s, read_register(conn, REG_VERSION, value));
        return value;
    }
}

void start_programming(board_session& s, uint32_t total_words) {
    board_connection& conn = s.conn;
    s.events.step(run_step::programming);
    CHECK_REGISTER(s, write_register(conn, REG_CONTROL, CONTROL_PREPARE));
    CHECK_REGISTER(s, write_register(conn, REG_IMAGE_SIZE, total_words * 4));
    CHECK_REGISTER(s, write_register(conn, REG_CONTROL, CONTROL_START));
    uint32_t value = 0;
    CHECK_REGISTER(s, read_register(conn, REG_IMAGE_SIZE, value));
    tell(s, format("Programmed size: %u\n", value));
    CHECK_REGISTER(s, read_register(conn, REG_CONTROL, value));
}

// Sends the image chunk by chunk, each only once the bootloader is ready for it. Returns the
// number of words sent.
uint32_t stream_image(board_session& s, image_source& source, uint32_t total_words) {
    board_connection& conn = s.conn;
    uint8_t chunk[CHUNK_SIZE];
    uint32_t sent_words = 0;
    for (;;) {
        stop_if_requested(s);
        const int words = read_source_chunk(source, chunk);
        // An image that turns out shorter than announced would leave the bootloader waiting for
        // the rest, and the run with it.
        if (words < 0 || (words == 0 && sent_words < total_words)) {
            fail(s, out_stream::error,
                 "ERROR: Error reading image file. Programming might not be complete\n", -1);
        }
        if (words == 0) {
            return sent_words;
        }
        const auto length = static_cast<uint32_t>(words) * 4;
        const link_status written = write_pipe_fully(conn, DATA_PIPE, chunk, length);
        if (written.stopped()) {
            throw run_stopped{};
        }
        s.events.progress_drawn(sent_words, total_words);
        // A board that stopped taking data will not get ready either.
        if (written.error != link_error::stalled) {
            uint32_t value = 0;
            bit_wait ready(s);
            do {
                ready.before_poll();
                CHECK_REGISTER(s, read_register(conn, REG_CONTROL, value));
            } while ((value & STATUS_READY) == 0);
            ready.done();
        }
        if (!written.ok()) {
            fail(s, out_stream::error,
                 format("ERROR: Error writing data. Flashing operation aborted. %d\n", -1), -1);
        }
        sent_words += static_cast<uint32_t>(words);
        s.events.chunk_taken(sent_words, total_words);
        if (sent_words > total_words) {
            s.events.message(
                out_stream::error, message_kind::warning,
                format("WARNING: more bytes written than expected. %lu were written when we "
                       "expected %lu.\nProgramming procedure might still finish but image might "
                       "be incorrect.\n",
                       static_cast<unsigned long>(sent_words) * 4,
                       static_cast<unsigned long>(total_words) * 4));
            return sent_words;
        }
    }
}

// Returns whether the board said that it finished. A bootloader may stop answering once it is
// done, so a read without a reply ends the wait too; a read that the bridge failed does not.
bool wait_until_programmed(board_session& s) {
    board_connection& conn = s.conn;
    s.events.step(run_step::finishing);
    tell(s, "Waiting for programmer to finish\n");
    uint32_t value = 0;
    bool confirmed = false;
    bit_wait finish(s);
    for (;;) {
        finish.before_poll();
        const link_status read = read_register(conn, REG_CONTROL, value);
        if (read.error == link_error::no_reply) {
            break;
        }
        CHECK_REGISTER(s, read);
        if ((value & STATUS_BUSY) == 0) {
            confirmed = true;
            break;
        }
    }
    finish.done();
    // A board still programming must not be restarted into a half-written image.
    stop_if_requested(s);
    return confirmed;
}

// One attempt, from the restart into the bootloader to the restart into the working image.
void program_board(board_session& s, image_source& source, uint32_t total_words,
                   board_outcome& outcome) {
    const uint32_t version = enter_bootloader(s);
    outcome.bootloader_version = static_cast<int32_t>(version);
    s.events.bootloader_found(static_cast<int32_t>(version));
    tell(s, format("Bootloader loaded, version: %d\nStarting programming\n",
                   static_cast<int32_t>(version)));
    start_programming(s, total_words);

    const uint32_t sent_words = stream_image(s, source, total_words);
    s.events.progress_drawn(sent_words, total_words);
    s.events.progress_ended();
    tell(s, format("%d bytes were written. Original file size was %d bytes\n",
                   static_cast<int32_t>(sent_words * 4), static_cast<int32_t>(total_words * 4)));

    outcome.finish_confirmed = wait_until_programmed(s);
    tell(s, "Programming done\nRebooting into working image\n");
    board_connection& conn = s.conn;
    CHECK_STATUS(s, reboot_to_working_image(conn).status);
}

// The attempts at a board that failed after it was opened: again from its restart, while
// attempts are left, it stays plugged in and the image can be sent again.
void program_with_retries(board_session& s, image_source& source, const run_options& options,
                          board_outcome& outcome) {
    const int attempts = options.retries + 1;
    for (int attempt = 1;; ++attempt) {
        outcome.attempts = attempt;
        s.failure.clear();
        try {
            program_board(s, source, options.total_words, outcome);
            return;
        } catch (const run_failure&) {
            if (attempt >= attempts || !rewind_source(source) || is_unplugged(s.conn)) {
                throw;
            }
        }
        outcome.bootloader_version.reset();
        outcome.finish_confirmed.reset();
        s.events.retrying(attempt + 1, attempts);
    }
}

board_outcome run_board(const board_label& board, image_source& source, const run_options& options,
                        board_events& events, const board_stop& stop) {
    board_session s(events, stop);
    board_outcome outcome;
    outcome.attempts = 1;
    events.started();
    bool stopped = false;
    try {
        stop_if_requested(s);
        open_board(s, board.serial.c_str());
        program_with_retries(s, source, options, outcome);
    } catch (const run_failure& failure) {
        outcome.status = failure.status;
        outcome.disconnected = is_unplugged(s.conn);
    } catch (const run_stopped&) {
        stopped = true;
    }
    close_connection(s.conn);
    if (stopped) {
        outcome.status = INTERRUPTED_STATUS;
        outcome.interrupted = true;
    } else if (outcome.status != 0) {
        outcome.failure = s.failure;
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that the threads of a station's boards never hold heaps of
    // their own for the rest of the shift.
    share_one_heap();
    prepare_process();
    const command_line line = parse_command_line(program_arguments(argc, argv));
    stop_requests stop(THIS_PLATFORM, stop_mode_of(line));
    on_stop_requests([&stop](stop_event event) {
        if (stop.take(event)) {
            end_at_once();
        }
    });
    const int status = run_program(line, stop, run_board);
    release_process();
    // Whoever started the program learns that it was stopped, as from a program without handlers.
    if (const int cause = stop_cause()) {
        end_as_stopped(cause);
    }
    return status;
}
