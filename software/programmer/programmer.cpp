// programmer <binary_image> [board_index]: writes an image into the board's flash through its
// bootloader. The run, step by step; the only place that turns failures into messages and statuses.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "board_link/board_link.h"
#include "board_link/connection.h"
#include "board_link/control_lines.h"
#include "board_link/discovery.h"
#include "board_link/pipe_writes.h"
#include "board_link/registers.h"
#include "board_link/reply_decoder.h"
#include "d3xx/d3xx.h"
#include "failure_report.h"
#include "image.h"
#include "progress.h"

#ifndef PROGRAMMER_SUPPORT_EMAIL
#error "PROGRAMMER_SUPPORT_EMAIL names the support address; the build sets it"
#endif

#ifdef __MINGW32__
#define PRINTF_LIKE __attribute__((format(gnu_printf, 1, 2)))
#else
#define PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#endif

namespace {

constexpr uint8_t PIPES[] = {REPLY_PIPE, DATA_PIPE, COMMAND_PIPE, SECOND_REPLY_PIPE};

struct image {
    int32_t board_index;
    FILE* file;
    uint64_t size;
    uint32_t total_words;
};

// Every message is flushed at once: a user watching a pipe or a log sees each step as it happens.
PRINTF_LIKE void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// Standard output is flushed first so that both streams keep their order in one log.
PRINTF_LIKE void print_error(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

[[noreturn]] void end_run(board_connection& conn, int status) {
    close_connection(conn);
    std::exit(status);
}

void check_status(board_connection& conn, FT_STATUS status, int line) {
    if (status == FT_OK) {
        return;
    }
    say("%s", status_check_message(__FILE__, line, status).c_str());
    end_run(conn, -1);
}

void check_not_null(board_connection& conn, const void* pointer, int line) {
    if (pointer != nullptr) {
        return;
    }
    say("%s", null_check_message(__FILE__, line).c_str());
    end_run(conn, -1);
}

[[noreturn]] void report_register_error(board_connection& conn, int line) {
    print_error("%s", register_error_message(__FILE__, line, PROGRAMMER_SUPPORT_EMAIL).c_str());
    end_run(conn, -200);
}

#define CHECK_STATUS(conn, call) check_status(conn, call, __LINE__)
#define CHECK_NOT_NULL(conn, pointer) check_not_null(conn, pointer, __LINE__)
#define CHECK_REGISTER(conn, call)                 \
    do {                                           \
        if ((call) != 0) {                         \
            report_register_error(conn, __LINE__); \
        }                                          \
    } while (false)

// Returns 0 with `img` ready to stream, else the exit status after its message.
int open_image(int argc, char** argv, image& img) {
    if (argc < 2) {
        print_error("Usage: %s <binary_image> [board_index]\n", argc > 0 ? argv[0] : "programmer");
        return -2;
    }
    img.board_index = argc > 2 ? parse_board_index(argv[2]) : -1;
    img.file = open_image_file(argv[1]);
    if (img.file == nullptr) {
        print_error("ERROR: Unable to open binary image\n");
        return -2;
    }
    say("Reading file %s\n", argv[1]);
    // A failed seek shows as the 32-bit failure value, as it always has.
    if (!image_length(img.file, img.size)) {
        img.size = 0xFFFFFFFF;
    }
    if (img.size > MAX_IMAGE_SIZE) {
        print_error("ERROR: Image is too big. It is %llu and the maximum supported size is %llu\n",
                    static_cast<unsigned long long>(img.size),
                    static_cast<unsigned long long>(MAX_IMAGE_SIZE));
        return -1;
    }
    // Programming nothing would leave the board without a working image.
    if (img.size == 0) {
        print_error("ERROR: Image is empty\n");
        return -1;
    }
    img.total_words = image_words(img.size);
    say("Preparing to program %lu bytes\n", static_cast<unsigned long>(img.total_words) * 4);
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

// Restarts the board into its bootloader, with one more restart if it does not answer as one.
// Returns the bootloader's version.
uint32_t enter_bootloader(board_connection& conn) {
    say("Rebooting board into bootloader mode.\n");
    uint32_t value = 0;
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= 2;
        CHECK_STATUS(conn, reboot_to_bootloader(conn));
        ring_discard(conn.ring);
        // A failed read leaves the preset, which then shows in the message on the last attempt.
        value = 0xFFFFFFFF;
        if (read_register(conn, REG_ID, value) != 0 && !last) {
            continue;
        }
        if (value != BOOTLOADER_MAGIC) {
            if (!last) {
                continue;
            }
            print_error("ERROR: Invalid bootloader image. res: %d\n", static_cast<int32_t>(value));
            end_run(conn, -101);
        }
        value = 0xFFFFFFFE;
        if (read_register(conn, REG_MODE, value) != 0 && !last) {
            continue;
        }
        if (value != 1) {
            if (!last) {
                continue;
            }
            print_error("ERROR: Image not in bootloader mode. res: %d\n",
                        static_cast<int32_t>(value));
            end_run(conn, -101);
        }
        CHECK_REGISTER(conn, read_register(conn, REG_VERSION, value));
        return value;
    }
}

void start_programming(board_connection& conn, uint32_t total_words) {
    CHECK_REGISTER(conn, write_register(conn, REG_CONTROL, CONTROL_PREPARE));
    CHECK_REGISTER(conn, write_register(conn, REG_IMAGE_SIZE, total_words * 4));
    CHECK_REGISTER(conn, write_register(conn, REG_CONTROL, CONTROL_START));
    uint32_t value = 0;
    CHECK_REGISTER(conn, read_register(conn, REG_IMAGE_SIZE, value));
    say("Programmed size: %u\n", value);
    CHECK_REGISTER(conn, read_register(conn, REG_CONTROL, value));
}

// Sends the image chunk by chunk, each only once the bootloader is ready for it. Returns the
// number of words sent.
uint32_t stream_image(board_connection& conn, const image& img) {
    uint8_t chunk[CHUNK_SIZE];
    uint32_t sent_words = 0;
    for (;;) {
        const int words = read_image_chunk(img.file, chunk);
        if (words == 0) {
            return sent_words;
        }
        if (words < 0) {
            print_error("ERROR: Error reading image file. Programming might not be complete\n");
            end_run(conn, -1);
        }
        const auto length = static_cast<uint32_t>(words) * 4;
        const bool written = write_pipe_fully(conn, DATA_PIPE, chunk, length) == FT_OK;
        show_progress(sent_words, img.total_words);
        uint32_t value = 0;
        do {
            CHECK_REGISTER(conn, read_register(conn, REG_CONTROL, value));
        } while ((value & STATUS_READY) == 0);
        if (!written) {
            print_error("ERROR: Error writing data. Flashing operation aborted. %d\n", -1);
            end_run(conn, -1);
        }
        sent_words += static_cast<uint32_t>(words);
        if (sent_words > img.total_words) {
            print_error(
                "WARNING: more bytes written than expected. %lu were written when we expected "
                "%lu.\nProgramming procedure might still finish but image might be incorrect.\n",
                static_cast<unsigned long>(sent_words) * 4,
                static_cast<unsigned long>(img.total_words) * 4);
            return sent_words;
        }
    }
}

void wait_until_programmed(board_connection& conn) {
    say("Waiting for programmer to finish\n");
    uint32_t value = 0;
    // A failed read ends the wait: the board may well have finished, and nothing is read after.
    while (read_register(conn, REG_CONTROL, value) == 0 && (value & STATUS_BUSY) != 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    image img{};
    if (const int status = open_image(argc, argv, img)) {
        return status;
    }
    if (const std::string error = d3xx_load(); !error.empty()) {
        print_error("ERROR: %s\n", error.c_str());
        return -100;
    }
    char serial[SERIAL_BUFFER_SIZE];
    if (const int status = choose_board(img.board_index, serial)) {
        return status;
    }

    const d3xx_functions& ft = d3xx();
    board_connection conn{};
    CHECK_NOT_NULL(conn, ring_init(conn.ring, RING_SIZE));
    if (ft.FT_Create(serial, FT_OPEN_BY_SERIAL_NUMBER, &conn.handle) != FT_OK) {
        conn.handle = nullptr;
        print_error("ERROR: Could not open device\n");
        close_connection(conn);
        return -100;
    }
    conn.scratch = new (std::nothrow) uint8_t[SCRATCH_SIZE];
    CHECK_NOT_NULL(conn, conn.scratch);
    CHECK_STATUS(conn, ft.FT_SetNotificationCallback(conn.handle, on_bridge_notification, &conn));
    for (uint8_t pipe : PIPES) {
        CHECK_STATUS(conn, ft.FT_SetPipeTimeout(conn.handle, pipe, d3xx_pipe_timeout_ms(pipe)));
    }
    CHECK_STATUS(conn, configure_board_lines(conn));

    const uint32_t version = enter_bootloader(conn);
    say("Bootloader loaded, version: %d\nStarting programming\n", static_cast<int32_t>(version));
    start_programming(conn, img.total_words);

    const uint32_t sent_words = stream_image(conn, img);
    show_progress(sent_words, img.total_words);
    say("\n");
    std::fclose(img.file);
    say("%d bytes were written. Original file size was %d bytes\n",
        static_cast<int32_t>(sent_words * 4), static_cast<int32_t>(img.total_words * 4));

    wait_until_programmed(conn);
    say("Programming done\nRebooting into working image\n");
    CHECK_STATUS(conn, reboot_to_working_image(conn));
    close_connection(conn);
    return 0;
}
