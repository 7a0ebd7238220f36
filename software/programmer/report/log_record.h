// One board's entry in the production log: which image went into which board, where and when.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "report/board_label.h"
#include "report/board_outcome.h"

struct log_record {
    std::chrono::system_clock::time_point time;  // when the board's run ended
    std::string serial;
    uint32_t location = 0;
    std::string slot;    // empty: the socket has no name, and the key is left out
    std::string image;   // the path as given on the command line (UTF-8)
    uint64_t bytes = 0;  // the image file's size
    std::string sha256;  // 64 lowercase hex digits
    // With unit IDs, else empty and the keys left out: the board's ID, what became of it, and the
    // SHA-256 of the image as the board was sent it.
    std::string unit_id;
    std::string unit_id_state;
    std::string sent_sha256;
    std::optional<int> status;  // empty for an interrupted board: "status": null
    bool interrupted = false;   // adds "interrupted": true
    // Whether the board said that it finished; null when the run did not come out of that wait.
    std::optional<bool> finish_confirmed;
    std::string message;  // the whole failure text, "" on success
    double seconds = 0;
    int attempts = 1;
    std::optional<int32_t> bootloader_version;  // null when none was read
    uint64_t counter = 0;                       // the run's number in this program's run, from 1
    std::string batch;                          // empty: the key is left out
    std::string version;                        // as `programmer --version` prints it
    std::string host;
};

// What every record of the program's run says of the image and the station.
struct log_context {
    std::string image;  // the path as given
    uint64_t bytes = 0;
    std::string sha256;
    std::string batch;
    std::string version;
    std::string host;
};

// The record of the program's `counter`th board run, ended now: the one record that the log
// keeps and the result's command is told.
log_record record_of(const log_context& context, const board_label& board,
                     const board_outcome& outcome, uint64_t counter);

// The record as one line of JSON, its keys in the order of the struct, ending in "\n". The serial
// number comes from the device and is quoted as the device list quotes it; the other texts are
// UTF-8 and keep their characters.
std::string log_record_line(const log_record& record);

// The time in UTC with milliseconds, such as "2026-12-20T14:03:07.412Z"; parts of a millisecond
// are dropped.
std::string utc_time_text(std::chrono::system_clock::time_point time);
