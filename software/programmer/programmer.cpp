// programmer <binary_image> [board_index]: writes an image into the board's flash through its
// bootloader. The run, step by step; the only place that turns failures into messages and statuses.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "board_choice.h"
#include "board_link/board_link.h"
#include "board_link/connection.h"
#include "board_link/control_lines.h"
#include "board_link/discovery.h"
#include "board_link/interruption.h"
#include "board_link/pipe_writes.h"
#include "board_link/registers.h"
#include "board_link/reply_decoder.h"
#include "board_run.h"
#include "d3xx/d3xx.h"
#include "image.h"
#include "image_memory.h"
#include "multi_run.h"
#include "options.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "report/board_list.h"
#include "report/failure_messages.h"
#include "report/plain_text.h"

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
    FILE* file;
    uint64_t size;
    uint32_t total_words;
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

// Ends a board's run: thrown by the checks once their message is out, caught by run_board, which
// closes the connection.
struct run_failure {
    int status;
};

// Not an exit status: the process ends as the signal that stopped it would.
constexpr int RUN_INTERRUPTED = 130;
constexpr char INTERRUPTED_MESSAGE[] =
    "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again.\n";

constexpr char NOTIFICATIONS_UNSUPPORTED[] =
    "ERROR: The D3XX library or the bridge cannot notify the program of data from the board: "
    "use library release 1.0.4 or later, and a chip configuration with notifications on both IN "
    "channels\n";

// One board's run: its connection and where it tells what happens.
struct board_session {
    board_connection conn;
    run_report& report;
};

void tell(board_session& s, const std::string& text) {
    s.report.message(out_stream::output, message_kind::normal, text);
}

[[noreturn]] void fail(board_session& s, out_stream stream, const std::string& text, int status) {
    s.report.message(stream, message_kind::failure, text);
    throw run_failure{status};
}

// Stops a run at one of its waits; the message follows once the connection is closed.
void stop_if_requested() {
    if (stop_requested()) {
        throw run_failure{RUN_INTERRUPTED};
    }
}

void check_status(board_session& s, FT_STATUS status, int line) {
    if (status == FT_OK) {
        return;
    }
    s.report.message(out_stream::output, message_kind::failure,
                     status_check_message(__FILE__, line, status));
    // Libraries too old to notify say so only through this status; the status alone would not
    // tell a user what to change.
    if (status == FT_NOT_SUPPORTED) {
        s.report.message(out_stream::error, message_kind::failure, NOTIFICATIONS_UNSUPPORTED);
    }
    throw run_failure{-1};
}

void check_not_null(board_session& s, const void* pointer, int line) {
    if (pointer == nullptr) {
        fail(s, out_stream::output, null_check_message(__FILE__, line), -1);
    }
}

[[noreturn]] void report_register_error(board_session& s, int line) {
    stop_if_requested();
    fail(s, out_stream::error, register_error_message(__FILE__, line, PROGRAMMER_SUPPORT_EMAIL),
         -200);
}

#define CHECK_STATUS(s, call) check_status(s, call, __LINE__)
#define CHECK_NOT_NULL(s, pointer) check_not_null(s, pointer, __LINE__)
#define CHECK_REGISTER(s, call)                 \
    do {                                        \
        if ((call) != 0) {                      \
            report_register_error(s, __LINE__); \
        }                                       \
    } while (false)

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
    if (!image_length(img.file, img.size)) {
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
    if (!rewind_image(img.file)) {
        print_error("ERROR: Unable to rewind input file\n");
        return -1;
    }
    return 0;
}

// Returns 0 with `serial` set, else the exit status after its message, if any.
int choose_board(int32_t board_index, char (&serial)[SERIAL_BUFFER_SIZE]) {
    switch (select_board(board_index, serial)) {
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

void open_board(board_session& s, const char* serial) {
    board_connection& conn = s.conn;
    const d3xx_functions& ft = d3xx();
    CHECK_NOT_NULL(s, ring_init(conn.ring, RING_SIZE));
    if (ft.FT_Create(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &conn.handle) != FT_OK) {
        conn.handle = nullptr;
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
        stop_if_requested();
        s.report.step(run_step::restarting);
        CHECK_STATUS(s, reboot_to_bootloader(conn));
        stop_if_requested();
        s.report.step(run_step::checking);
        ring_discard(conn.ring);
        // A failed read leaves the preset, which then shows in the message on the last attempt.
        value = 0xFFFFFFFF;
        if (read_register(conn, REG_ID, value) != 0 && !last) {
            continue;
        }
        stop_if_requested();
        if (value != BOOTLOADER_MAGIC) {
            if (!last) {
                continue;
            }
            fail(s, out_stream::error,
                 format("ERROR: Invalid bootloader image. res: %d\n", static_cast<int32_t>(value)),
                 -101);
        }
        value = 0xFFFFFFFE;
        if (read_register(conn, REG_MODE, value) != 0 && !last) {
            continue;
        }
        stop_if_requested();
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
    s.report.step(run_step::programming);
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
        stop_if_requested();
        const int words = read_source_chunk(source, chunk);
        // An image that turns out shorter than announced would leave the bootloader waiting for
        // the rest, and the run with it.
        if (words == 0 && sent_words < total_words) {
            fail(s, out_stream::error,
                 "ERROR: Error reading image file. Programming might not be complete\n", -1);
        }
        if (words == 0) {
            return sent_words;
        }
        if (words < 0) {
            fail(s, out_stream::error,
                 "ERROR: Error reading image file. Programming might not be complete\n", -1);
        }
        const auto length = static_cast<uint32_t>(words) * 4;
        const bool written = write_pipe_fully(conn, DATA_PIPE, chunk, length) == FT_OK;
        s.report.progress_drawn(sent_words, total_words);
        uint32_t value = 0;
        do {
            CHECK_REGISTER(s, read_register(conn, REG_CONTROL, value));
        } while ((value & STATUS_READY) == 0);
        if (!written) {
            fail(s, out_stream::error,
                 format("ERROR: Error writing data. Flashing operation aborted. %d\n", -1), -1);
        }
        sent_words += static_cast<uint32_t>(words);
        s.report.chunk_taken(sent_words, total_words);
        if (sent_words > total_words) {
            s.report.message(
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

void wait_until_programmed(board_session& s) {
    board_connection& conn = s.conn;
    s.report.step(run_step::finishing);
    tell(s, "Waiting for programmer to finish\n");
    uint32_t value = 0;
    // A failed read ends the wait: the board may well have finished, and nothing is read after.
    while (read_register(conn, REG_CONTROL, value) == 0 && (value & STATUS_BUSY) != 0) {
    }
    // A board still programming must not be restarted into a half-written image.
    stop_if_requested();
}

void program_board(board_session& s, const char* serial, image_source& source,
                   uint32_t total_words) {
    open_board(s, serial);
    const uint32_t version = enter_bootloader(s);
    s.report.bootloader_found(static_cast<int32_t>(version));
    tell(s, format("Bootloader loaded, version: %d\nStarting programming\n",
                   static_cast<int32_t>(version)));
    start_programming(s, total_words);

    const uint32_t sent_words = stream_image(s, source, total_words);
    s.report.progress_drawn(sent_words, total_words);
    s.report.progress_ended();
    if (source.file != nullptr) {
        std::fclose(source.file);
        source.file = nullptr;
    }
    tell(s, format("%d bytes were written. Original file size was %d bytes\n",
                   static_cast<int32_t>(sent_words * 4), static_cast<int32_t>(total_words * 4)));

    wait_until_programmed(s);
    tell(s, "Programming done\nRebooting into working image\n");
    board_connection& conn = s.conn;
    CHECK_STATUS(s, reboot_to_working_image(conn));
}

}  // namespace

int run_board(const char* serial, image_source& source, uint32_t total_words, run_report& report) {
    board_session s{board_connection{}, report};
    report.started();
    int status = 0;
    try {
        stop_if_requested();
        program_board(s, serial, source, total_words);
    } catch (const run_failure& failure) {
        status = failure.status;
    }
    close_connection(s.conn);
    if (status == RUN_INTERRUPTED) {
        report.message(out_stream::error, message_kind::failure, INTERRUPTED_MESSAGE);
    }
    report.finished(status);
    return status;
}

namespace {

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

int list_boards(bool json) {
    std::vector<listed_device> devices;
    if (const int status = load_library()) {
        return status;
    }
    if (const int status = read_device_list(devices)) {
        return status;
    }
    say(json ? board_list_json(devices) : board_list_text(devices));
    return 0;
}

std::string unavailable_message(const std::string& serial, serial_lookup why) {
    return why == serial_lookup::in_use
               ? "ERROR: Vornelikon device " + serial + " is open in another program\n"
               : "ERROR: Vornelikon device " + serial + " not found\n";
}

// Returns 0 with `serials` set to the boards to run in list order, else the exit status after the
// messages; a board named but missing fails the run before any board is touched.
int choose_boards(const command_line& line, std::vector<std::string>& serials) {
    if (!line.all && line.serials.empty()) {
        char chosen[SERIAL_BUFFER_SIZE];
        const int status = choose_board(line.board_index, chosen);
        serials = {chosen};
        return status;
    }
    std::vector<listed_device> devices;
    if (const int status = read_device_list(devices)) {
        return status;
    }
    if (line.all) {
        serials = free_boards(devices);
        if (serials.empty()) {
            print_error("ERROR: Vornelikon device not found\n");
            return -100;
        }
        return 0;
    }
    const named_boards named = boards_named(devices, line.serials);
    for (const named_boards::unavailable& missing : named.missing) {
        print_error(unavailable_message(missing.serial, missing.why));
    }
    serials = named.serials;
    return named.missing.empty() ? 0 : -100;
}

// A run of every board chosen, by index, serial numbers or --all: one board alone runs as a single
// run unless JSON is asked for.
int run_boards(const command_line& line) {
    image img{};
    if (const int status = open_image(line.image->c_str(), img, !line.json)) {
        return status;
    }
    if (const int status = load_library()) {
        return status;
    }
    std::vector<std::string> serials;
    if (const int status = choose_boards(line, serials)) {
        return status;
    }
    if (serials.size() == 1 && !line.json) {
        image_source source{img.file};
        plain_report report;
        return run_board(serials.front().c_str(), source, img.total_words, report);
    }
    std::vector<uint8_t> bytes;
    const bool read = read_image_into_memory(img.file, bytes);
    std::fclose(img.file);
    if (!read) {
        print_error("ERROR: Error reading image file. Programming might not be complete\n");
        return -1;
    }
    console_mode mode;
    const several_boards run{serials, &bytes, img.total_words, output_form_for(line.json, mode)};
    const int status = run_several_boards(run, run_board, console_writer());
    restore_console_mode(mode);
    return status;
}

int refuse(const command_line& line, const std::string& error) {
    print_error(error + "\n" + usage_line(line.program));
    return -2;
}

int run_program(int argc, char** argv) {
    const command_line line = parse_command_line(program_arguments(argc, argv));
    if (line.mode == program_mode::help) {
        say(help_text(line.program));
        return 0;
    }
    if (!line.error.empty()) {
        return refuse(line, line.error);
    }
    switch (line.mode) {
        case program_mode::version:
            say("programmer " PROGRAMMER_VERSION "\n");
            return 0;
        case program_mode::list:
            return list_boards(line.json);
        case program_mode::help:
        case program_mode::run:
            break;
    }
    if (!line.image) {
        print_error(usage_line(line.program));
        return -2;
    }
    return run_boards(line);
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    const int status = run_program(argc, argv);
    // Whoever started the program learns that it was stopped, as from a program without handlers.
    if (const int cause = stop_cause()) {
        end_as_stopped(cause);
    }
    return status;
}
