// programmer <binary_image> [board_index]: writes an image into the board's flash through its
// bootloader. The commands, one board's run step by step, and the only place that turns failures
// into messages and statuses.
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "board_link/connection.h"
#include "board_link/control_lines.h"
#include "board_link/discovery.h"
#include "board_link/pipe_writes.h"
#include "board_link/poll_pacer.h"
#include "board_link/protocol.h"
#include "board_link/registers.h"
#include "board_link/reply_decoder.h"
#include "board_link/stop.h"
#include "d3xx/d3xx.h"
#include "image/image_file.h"
#include "image/image_memory.h"
#include "options.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "platform/stop_events.h"
#include "record/production_log.h"
#include "report/board_list.h"
#include "report/failure_messages.h"
#include "report/json_events.h"
#include "report/plain_text.h"
#include "report/run_forms.h"
#include "report/run_report.h"
#include "report/station_report.h"
#include "report/summary.h"
#include "report/terminal_rows.h"
#include "report/writer.h"
#include "runs/board_run.h"
#include "runs/several_boards.h"
#include "runs/stall_report.h"
#include "runs/station.h"
#include "shift_report/log_reading.h"
#include "shift_report/report_json.h"
#include "shift_report/report_text.h"
#include "shift_report/shift_report.h"
#include "sockets/board_choice.h"
#include "sockets/slots.h"
#include "stopping/stop_requests.h"

#ifndef PROGRAMMER_SUPPORT_EMAIL
#error "PROGRAMMER_SUPPORT_EMAIL names the support address; the build sets it"
#endif
#ifndef PROGRAMMER_VERSION
#error "PROGRAMMER_VERSION is the project's version; the build sets it"
#endif

#ifdef __MINGW32__
#define PRINTF_LIKE(n) __attribute__((format(gnu_printf, n, n + 1)))
#else
#define PRINTF_LIKE(n) __attribute__((format(printf, n, n + 1)))
#endif

namespace {

struct image {
    image_file file;
    uint64_t size = 0;
    uint32_t total_words = 0;
};

PRINTF_LIKE(1) std::string format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// Before a board is chosen, messages go straight to the console.
void say(const std::string& text) {
    console_write(out_stream::output, text);
}

void print_error(const std::string& text) {
    console_write(out_stream::error, text);
}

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

// Returns 0 with `img` ready to stream, else the exit status after its message. Without
// `tell_steps` its steps stay off standard output, which then carries JSON alone.
int open_image(const char* path, image& img, bool tell_steps) {
    img.file = open_image_file(path);
    if (img.file == nullptr) {
        print_error("ERROR: Unable to open binary image\n");
        return -2;
    }
    if (tell_steps) {
        say(format("Reading file %s\n", path));
    }
    // A failed seek shows as the 32-bit failure value, as it always has.
    if (!image_length(img.file.get(), img.size)) {
        img.size = 0xFFFFFFFF;
    }
    if (img.size > MAX_IMAGE_SIZE) {
        print_error(
            format("ERROR: Image is too big. It is %llu and the maximum supported size is %llu\n",
                   static_cast<unsigned long long>(img.size),
                   static_cast<unsigned long long>(MAX_IMAGE_SIZE)));
        return -1;
    }
    // Programming nothing would leave the board without a working image.
    if (img.size == 0) {
        print_error("ERROR: Image is empty\n");
        return -1;
    }
    img.total_words = image_words(img.size);
    if (tell_steps) {
        say(format("Preparing to program %lu bytes\n",
                   static_cast<unsigned long>(img.total_words) * 4));
    }
    if (!rewind_image(img.file.get())) {
        print_error("ERROR: Unable to rewind input file\n");
        return -1;
    }
    return 0;
}

// Returns 0 with the image in memory, else the exit status after its message.
int read_image(image& img, image_in_memory& memory) {
    const image_reading read = read_image_into_memory(img.file.get(), img.size, memory);
    img.file.reset();
    switch (read) {
        case image_reading::read:
            return 0;
        case image_reading::changed:
            // Its hash and size would not be those of what the boards are sent.
            print_error("ERROR: The image file changed while it was read\n");
            return -1;
        case image_reading::failed:
            break;
    }
    print_error("ERROR: Error reading image file. Programming might not be complete\n");
    return -1;
}

// Returns 0 with `serial` set, else the exit status after its message, if any.
int choose_board(int32_t board_index, char (&serial)[SERIAL_BUFFER_SIZE], uint32_t& location) {
    switch (select_board(board_index, serial, &location)) {
        case board_selection::chosen:
            return 0;
        case board_selection::no_devices:
            return -100;
        case board_selection::no_memory:
            return -1;
        case board_selection::list_failed:
            print_error("ERROR: Could not find any device\n");
            return -100;
        case board_selection::not_found:
            break;
    }
    print_error("ERROR: Vornelikon device not found\n");
    return -100;
}

// Returns 0 with `devices` read, else the exit status after its message.
int read_device_list(std::vector<listed_device>& devices) {
    switch (list_devices(devices)) {
        case device_listing::listed:
        case device_listing::empty:
            return 0;
        case device_listing::no_memory:
            print_error("ERROR: Not enough memory for the device list\n");
            return -1;
        case device_listing::create_failed:
        case device_listing::read_failed:
            break;
    }
    print_error("ERROR: Could not find any device\n");
    return -100;
}

int load_library() {
    if (const std::string error = d3xx_load(); !error.empty()) {
        print_error("ERROR: " + error + "\n");
        return -100;
    }
    return 0;
}

// What a command wrote on standard output must have arrived: a full disk or a closed pipe
// would otherwise pass for success.
int written(bool complete) {
    if (complete) {
        return 0;
    }
    print_error("ERROR: Cannot write to standard output: " + console_failure(out_stream::output) +
                "\n");
    return -1;
}

int list_boards(bool json) {
    std::vector<listed_device> devices;
    if (const int status = load_library()) {
        return status;
    }
    if (const int status = read_device_list(devices)) {
        return status;
    }
    return written(console_write(out_stream::output,
                                 json ? board_list_json(devices) : board_list_text(devices)));
}

// Returns 0 with `chosen` set to the boards to run in list order, else the exit status after the
// messages: a board named but missing fails the run before any board is touched. `status` is
// what the run ends with if every chosen board is programmed.
int choose_boards(const command_line& line, std::vector<board_target>& chosen, int& status) {
    if (!line.all && line.serials.empty() && line.locations.empty()) {
        char serial[SERIAL_BUFFER_SIZE];
        uint32_t location = 0;
        if (const int failed = choose_board(line.board_index, serial, location)) {
            return failed;
        }
        chosen = {board_target{0, serial, location}};
        return 0;
    }
    std::vector<listed_device> devices;
    if (const int failed = read_device_list(devices)) {
        return failed;
    }
    const board_choice choice = line.all               ? choose_free_boards(devices)
                                : line.serials.empty() ? choose_by_location(devices, line.locations)
                                                       : choose_by_serial(devices, line.serials);
    for (const std::string& message : choice.messages) {
        print_error(message + "\n");
    }
    if (choice.refused) {
        return choice.status;
    }
    if (choice.boards.empty()) {
        if (choice.messages.empty()) {
            print_error("ERROR: Vornelikon device not found\n");
        }
        return -100;
    }
    chosen = choice.boards;
    status = choice.status;
    return 0;
}

// What every run needs before it touches a board: the sockets' names, the image, and the log.
struct run_inputs {
    slot_names slots;
    image img;
    image_in_memory memory;
    bool in_memory = false;
    std::unique_ptr<production_log> log;
};

board_label label_of(const command_line& line, const run_inputs& inputs,
                     const board_target& target) {
    return {target.serial, target.location, slot_at(inputs.slots, target.location),
            line.slots_file.has_value()};
}

// Returns 0 with `inputs` ready, else the exit status after the message. A wrong slot file, a log
// that cannot be written and an image that is not the one pinned stop the run here.
int prepare_run(const command_line& line, const stop_requests& stop, run_inputs& inputs) {
    if (line.slots_file) {
        if (const std::string error = read_slots(*line.slots_file, inputs.slots); !error.empty()) {
            print_error(error + "\n");
            return -2;
        }
    }
    if (const int status = open_image(line.image->c_str(), inputs.img, !line.json)) {
        return status;
    }
    // The hash must be known before a board is touched, and a retry sends the image again.
    inputs.in_memory = line.json || line.watch || line.sha256 || line.log_file || line.retries > 0;
    if (inputs.in_memory) {
        if (const int status = read_image(inputs.img, inputs.memory)) {
            return status;
        }
    }
    if (line.sha256 && inputs.memory.sha256 != *line.sha256) {
        print_error("ERROR: Image SHA-256 is " + inputs.memory.sha256 + ", expected " +
                    *line.sha256 + "\n");
        return -1;
    }
    if (line.log_file) {
        std::string message;
        inputs.log = production_log::open(
            *line.log_file,
            {*line.image, inputs.memory.file_bytes, inputs.memory.sha256, line.batch.value_or(""),
             "programmer " PROGRAMMER_VERSION, host_name()},
            stop.interruptions(), line.watch ? "; the station takes no more boards" : "", message);
        if (inputs.log == nullptr) {
            print_error(message + "\n");
            return -2;
        }
    }
    return 0;
}

// What the boards of a run and of a station share.
board_set set_of(const command_line& line, run_inputs& inputs, const stop_requests& stop) {
    board_set set;
    // A single run reads the image only once the board is ready for it.
    if (inputs.in_memory) {
        set.image = [&memory = inputs.memory] {
            return image_source{nullptr, memory.bytes.data(), memory.bytes.size()};
        };
    } else {
        set.image = [&inputs] { return image_source{std::move(inputs.img.file)}; };
    }
    set.options = {inputs.img.total_words, line.retries};
    set.time_limit = std::chrono::seconds(line.time_limit_s);
    set.interruptions = stop.interruptions();
    if (inputs.log) {
        set.record = [&log = *inputs.log](const board_label& board, const board_outcome& outcome,
                                          uint64_t counter) -> result<void> {
            const std::string said = log.record(board, outcome, counter);
            if (said.empty()) {
                return {};
            }
            return failure{-1, said.substr(0, said.size() - 1)};
        };
    }
    return set;
}

// Where the forms write and what they know of the terminal.
struct output_setup {
    report_writer write;
    terminal_view terminal;
    std::function<int()> rows;  // the terminal's height, 0 when unknown
    std::string bar_cell;
    colours colour;        // for the forms of several boards and the station's
    resize_watch resizes;  // how the rows learn that the terminal changed size
};

// The console with the colours asked for, and the resizes the platform tells of.
output_setup console_for(const command_line& line, const terminal_escapes& escapes) {
    const char* no_color = std::getenv("NO_COLOR");
    const bool off = no_color != nullptr && no_color[0] != '\0';
    const auto wanted = [&](out_stream stream) {
        return colours_wanted(line.colour.value_or(colour_choice::automatic),
                              line.colour.has_value(), off, console_is_terminal(stream),
                              escapes.enabled_on(stream));
    };
    return {console_writer(),
            console_view(),
            console_rows,
            console_bar_cell(),
            {wanted(out_stream::output), wanted(out_stream::error)},
            on_terminal_resize};
}

rows_output rows_output_of(const output_setup& out) {
    return {out.write, {out.terminal.columns, out.rows, out.resizes}, out.bar_cell, out.colour};
}

// The form of a run of `boards`, or of a station when there are none: JSON when asked for; the
// single run's text for one board; rows where the terminal understands escapes, for several
// boards only where they fit below a line of output, since rows that do not could not be reached
// again to redraw them, and for a station always, counting the rest; else tagged lines.
std::unique_ptr<run_report> report_for(const command_line& line, const run_inputs& inputs,
                                       const std::vector<board_label>& boards,
                                       const output_setup& out, bool escapes_enabled) {
    const bool station = line.watch;
    if (line.json) {
        return std::make_unique<json_report>(out.write, inputs.memory.sha256,
                                             station || boards.size() > 1);
    }
    if (!station && boards.size() == 1) {
        return std::make_unique<single_text>(out.write, out.terminal, out.bar_cell);
    }
    const int rows = out.rows();
    const bool fit = station || rows <= 0 || boards.size() < static_cast<size_t>(rows);
    const bool terminal = out.terminal.is_terminal(out_stream::output) && escapes_enabled && fit;
    if (station) {
        return terminal ? std::unique_ptr<run_report>(std::make_unique<station_rows>(
                              inputs.img.total_words, rows_output_of(out)))
                        : std::make_unique<station_lines>(out.write, out.colour);
    }
    return std::make_unique<several_boards>(
        boards, inputs.img.total_words, out.write, out.colour,
        terminal ? std::optional(rows_output_of(out)) : std::nullopt);
}

// A run of every board chosen, by index, serial numbers, locations or --all: one board alone runs
// as a single run unless JSON is asked for.
int run_chosen_boards(const command_line& line, run_inputs& inputs, const stop_requests& stop) {
    std::vector<board_target> chosen;
    int choice_status = 0;
    if (const int status = choose_boards(line, chosen, choice_status)) {
        return status;
    }
    std::vector<board_label> boards;
    for (const board_target& target : chosen) {
        boards.push_back(label_of(line, inputs, target));
    }
    const terminal_escapes escapes;
    const output_setup out = console_for(line, escapes);
    const std::unique_ptr<run_report> report =
        report_for(line, inputs, boards, out, escapes.enabled());
    // Several boards are sent the very same chunks, read once.
    if (!inputs.in_memory && boards.size() > 1) {
        if (const int status = read_image(inputs.img, inputs.memory)) {
            return status;
        }
        inputs.in_memory = true;
    }
    const std::vector<board_outcome> outcomes =
        run_boards(boards, set_of(line, inputs, stop), run_board, *report);
    const int status = overall_status(outcomes);
    if (status != 0) {
        return status;
    }
    if (choice_status != 0) {
        return choice_status;
    }
    return inputs.log && inputs.log->failed() ? -1 : 0;
}

int run_station_command(const command_line& line, run_inputs& inputs, const stop_requests& stop) {
    station_setup setup;
    setup.set = set_of(line, inputs, stop);
    setup.count = line.count;
    setup.locations = line.locations;
    setup.slots = inputs.slots;
    setup.finishing = stop.finishing();
    if (inputs.log) {
        setup.cannot_record = [&inputs] { return inputs.log->failed(); };
    }
    const terminal_escapes escapes;
    const output_setup out = console_for(line, escapes);
    const std::unique_ptr<run_report> report = report_for(line, inputs, {}, out, escapes.enabled());
    return run_station(setup, run_board, *report);
}

int run_command(const command_line& line, const stop_requests& stop) {
    run_inputs inputs;
    if (const int status = prepare_run(line, stop, inputs)) {
        return status;
    }
    if (const int status = load_library()) {
        return status;
    }
    return line.watch ? run_station_command(line, inputs, stop)
                      : run_chosen_boards(line, inputs, stop);
}

// The shift report of the logs, each read whole before anything is written.
int report_logs(const command_line& line) {
    std::vector<shift_record> records;
    uint64_t skipped = 0;
    for (const std::string& log : line.logs) {
        const log_reading reading = read_log(log, line.batch, records);
        if (!reading.read) {
            print_error("ERROR: Cannot read the log " + log + ": " + reading.reason + "\n");
            return -2;
        }
        if (reading.skipped != 0) {
            print_error("WARNING: " + std::to_string(reading.skipped) + " lines of " + log +
                        " are not records\n");
        }
        skipped += reading.skipped;
    }
    const shift_report report = shift_report_of(records, skipped);
    return written(
        console_write(out_stream::output, line.json ? report_json(report) : report_text(report)));
}

int refuse(const command_line& line, const std::string& error) {
    print_error(error + "\n" + usage_line(line.program));
    return -2;
}

int run_program(const command_line& line, const stop_requests& stop) {
    if (line.mode == program_mode::help) {
        return written(console_write(out_stream::output, help_text(line.program)));
    }
    if (!line.error.empty()) {
        return refuse(line, line.error);
    }
    switch (line.mode) {
        case program_mode::version:
            return written(
                console_write(out_stream::output, "programmer " PROGRAMMER_VERSION "\n"));
        case program_mode::list:
            return list_boards(line.json);
        case program_mode::report:
            return report_logs(line);
        case program_mode::help:
        case program_mode::run:
            break;
    }
    if (!line.image) {
        print_error(usage_line(line.program));
        return -2;
    }
    return run_command(line, stop);
}

stop_mode stop_mode_of(const command_line& line) {
    if (line.mode == program_mode::report) {
        return stop_mode::report;
    }
    return line.watch ? stop_mode::station : stop_mode::run;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    const command_line line = parse_command_line(program_arguments(argc, argv));
    stop_requests stop(THIS_PLATFORM, stop_mode_of(line));
    on_stop_requests([&stop](stop_event event) {
        if (stop.take(event)) {
            end_at_once();
        }
    });
    const int status = run_program(line, stop);
    release_process();
    // Whoever started the program learns that it was stopped, as from a program without handlers.
    if (const int cause = stop_cause()) {
        end_as_stopped(cause);
    }
    return status;
}
