// The command line: options, the image and board index, and the usage and help texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/colour.h"
#include "result/result.h"

enum class program_mode { run, list, report, help, version };

// What the user asked for. Arguments that begin with "--" are options, wherever they stand,
// until a lone "--"; every other argument is positional: the image, then the board index, or with
// --report the logs.
struct command_line {
    program_mode mode = program_mode::run;
    std::string program;               // the program's own path as invoked
    std::optional<std::string> image;  // absent: the usage line is all a run can show
    bool index_given = false;
    int32_t board_index = -1;          // read as atoi reads it; negative means the first free board
    std::vector<std::string> serials;  // in the order given, from every --serial
    std::vector<uint32_t> locations;   // in the order given, from every --location
    bool all = false;
    bool json = false;
    bool watch = false;             // the station: every board as it is plugged in
    std::optional<uint32_t> count;  // with --watch, the board runs after which it ends
    std::optional<std::string> slots_file;
    std::optional<std::string> log_file;
    std::optional<std::string> batch;
    std::optional<std::string> sha256;  // in lowercase
    std::optional<std::string> unit_ids_file;
    std::optional<std::string> on_result;  // the command run after each board's result
    std::vector<std::string> logs;         // with --report, in the order given
    int retries = 0;
    int time_limit_s = 0;                 // none when 0
    std::optional<colour_choice> colour;  // --color, the last one given
    std::optional<failure> misuse;        // its "ERROR: ..." line, with status -2
};

inline constexpr uint32_t MAX_COUNT = 1000000;
inline constexpr int MAX_RETRIES = 9;
inline constexpr int MAX_TIME_LIMIT_S = 3600;
inline constexpr size_t MAX_BATCH_LENGTH = 64;

// The optional board index, parsed leniently as atoi does (leading blanks, a sign, the digits up to
// the first other character; none gives 0), saturating instead of overflowing.
int32_t parse_board_index(const char* text);

// `args` holds the program's path first, as main receives it.
command_line parse_command_line(const std::vector<std::string>& args);

// "Usage: <program> <binary_image> [board_index]\n", the line every misuse ends with.
std::string usage_line(const std::string& program);

// The usage line, then one line per option.
std::string help_text(const std::string& program);
