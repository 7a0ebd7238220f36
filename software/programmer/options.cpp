// Command-line parsing: options anywhere before "--", positional arguments as they always were.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <utility>

#include "base/decimal.h"
#include "board_link/discovery.h"

namespace {

// Declared ahead because `requests` points to it, while its definition has to follow the functions
// that its table names.
struct value_option;

// What was asked for besides the settings in `command_line`. Several of these may be set at once;
// combination_error judges the mix and mode_of then picks one mode.
struct requests {
    bool list = false;
    bool report = false;
    bool help = false;
    bool version = false;
    // Pointers into VALUE_OPTIONS, compared by address to find an option that is given twice.
    std::vector<const value_option*> given;  // the value options read so far
};

// A misuse of the command line, which the usage line follows.
failure misuse(std::string message) {
    // Every misuse found here carries the status -2.
    return {-2, std::move(message)};
}

// A bare "--" is no option, and neither is an argument with a single dash such as "-1", which
// therefore stays positional.
bool is_option(std::string_view arg) {
    return arg.size() > 2 && arg.starts_with("--");
}

// Splits a comma-separated list, refusing empty items.
template <typename take_item>
result<void> each_item(std::string_view value, const char* empty_error, take_item take) {
    // For "A,B" the first pass takes "A" and drops two characters, the second finds no comma,
    // takes "B" and ends. "A,", ",A" and "A,,B" all come to an empty item and are refused. Items
    // taken before a refusal stay taken.
    for (;;) {
        const size_t comma = value.find(',');
        const std::string_view item = value.substr(0, comma);
        if (item.empty()) {
            return misuse(empty_error);
        }
        if (result<void> taken = take(item); !taken) {
            return taken;
        }
        if (comma == std::string_view::npos) {
            return {};
        }
        value.remove_prefix(comma + 1);
    }
}

// Adds to the serials already there, so "--serial A --serial B,A" is refused just as "--serial
// A,B,A" is.
result<void> add_serials(command_line& line, std::string_view value) {
    return each_item(
        value, "ERROR: --serial needs a serial number",
        [&](std::string_view serial) -> result<void> {
            if (serial.size() > SERIAL_LENGTH) {
                return misuse("ERROR: A serial number has at most 16 characters");
            }
            // The same board twice would be programmed twice at once.
            if (std::find(line.serials.begin(), line.serials.end(), serial) != line.serials.end()) {
                return misuse("ERROR: Serial number " + std::string(serial) + " is given twice");
            }
            line.serials.emplace_back(serial);
            return {};
        });
}

result<void> add_locations(command_line& line, std::string_view value) {
    return each_item(
        value, "ERROR: --location needs a location id", [&](std::string_view text) -> result<void> {
            const std::optional<uint32_t> location = location_id(text);
            if (!location) {
                return misuse("ERROR: A location id is a decimal number from 0 to 4294967295");
            }
            // Duplicates are looked for by number, after the conversion, and across repeated
            // options as well.
            const uint32_t id = *location;
            if (std::find(line.locations.begin(), line.locations.end(), id) !=
                line.locations.end()) {
                return misuse("ERROR: Location " + std::to_string(id) + " is given twice");
            }
            line.locations.push_back(id);
            return {};
        });
}

// Characters (not bytes) of UTF-8 text, none of them a control character; -1 when it has one.
int64_t printable_length(std::string_view text) {
    int64_t characters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return -1;
        }
        // A UTF-8 continuation byte has the bits 10xxxxxx and is not counted, so the two bytes C3
        // A9 make one character.
        characters += (byte & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters;
}

result<void> set_batch(command_line& line, std::string_view value) {
    const int64_t length = printable_length(value);
    // The lower bound also catches the -1 that stands for a control character. The upper one
    // counts characters, so the text may be longer than that in bytes.
    if (length < 1 || length > static_cast<int64_t>(MAX_BATCH_LENGTH)) {
        return misuse("ERROR: --batch takes 1 to 64 printable characters");
    }
    line.batch = std::string(value);
    return {};
}

result<void> set_sha256(command_line& line, std::string_view value) {
    // The ranges are spelled out so that the locale has no say in what a digit is.
    if (value.size() != 64 || !std::all_of(value.begin(), value.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
        return misuse("ERROR: --sha256 takes 64 hexadecimal digits");
    }
    std::string lower(value);
    // Kept in lowercase, the form in which the image's own hash is written, so that the two can be
    // compared as text. 'A' is 65 and 'a' is 97, hence the 32.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
    line.sha256 = std::move(lower);
    return {};
}

result<void> set_count(command_line& line, std::string_view value) {
    // The bounds are checked on the 64-bit number, before it is narrowed.
    const std::optional<uint64_t> count = plain_decimal(value, 1, MAX_COUNT);
    if (!count) {
        return misuse("ERROR: --count takes a number from 1 to 1000000");
    }
    line.count = static_cast<uint32_t>(*count);
    return {};
}

result<void> set_retries(command_line& line, std::string_view value) {
    // Zero is accepted, but shapes_a_run_alone then treats it as if the option had not been given.
    const std::optional<uint64_t> retries = plain_decimal(value, 0, MAX_RETRIES);
    if (!retries) {
        return misuse("ERROR: --retries takes a number from 0 to 9");
    }
    line.retries = static_cast<int>(*retries);
    return {};
}

result<void> set_time_limit(command_line& line, std::string_view value) {
    // The range starts at 1, which leaves a `time_limit_s` of 0 to mean that no limit was given.
    const std::optional<uint64_t> seconds = plain_decimal(value, 1, MAX_TIME_LIMIT_S);
    if (!seconds) {
        return misuse("ERROR: --time-limit takes a whole number of seconds from 1 to 3600");
    }
    line.time_limit_s = static_cast<int>(*seconds);
    return {};
}

// The words are matched exactly, in lowercase. combination_error does not look at the colour, so
// this option goes with every mode.
result<void> set_colour(command_line& line, std::string_view value) {
    if (value == "auto") {
        line.colour = colour_choice::automatic;
    } else if (value == "always") {
        line.colour = colour_choice::always;
    } else if (value == "never") {
        line.colour = colour_choice::never;
    } else {
        return misuse("ERROR: --color takes auto, always or never");
    }
    return {};
}

// One option that takes a value. `take` checks the value and stores it in the command line;
// take_value_option calls it only with a value that is not empty. It is a plain function pointer,
// so a lambda used here cannot capture anything.
struct value_option {
    std::string_view name;
    std::string_view needs;  // what a missing value is called in its message
    result<void> (*take)(command_line& line, std::string_view value);
    // Given again, a value that takes one would silently win over the other.
    bool once = true;
};

// A new row is enough for an option to be parsed, and the order of the rows does not matter. An
// option that shapes a run also has to be added to shapes_a_run_alone, or --list, --version and
// --report will accept it, and help_text has its own line for each option. The rows with `false`
// collect lists and may be repeated.
const value_option VALUE_OPTIONS[] = {
    {"--serial", "a serial number", add_serials, false},
    {"--location", "a location id", add_locations, false},
    {"--slots", "a file name",
     [](command_line& line, std::string_view value) -> result<void> {
         line.slots_file = std::string(value);
         return {};
     }},
    {"--count", "a number", set_count},
    {"--log", "a file name",
     [](command_line& line, std::string_view value) -> result<void> {
         line.log_file = std::string(value);
         return {};
     }},
    {"--batch", "a text", set_batch},
    {"--sha256", "64 hexadecimal digits", set_sha256},
    {"--unit-ids", "a file name",
     [](command_line& line, std::string_view value) -> result<void> {
         line.unit_ids_file = std::string(value);
         return {};
     }},
    {"--retries", "a number", set_retries},
    {"--time-limit", "a number of seconds", set_time_limit},
    {"--color", "auto, always or never", set_colour},
    {"--on-result", "a command",
     [](command_line& line, std::string_view value) -> result<void> {
         line.on_result = std::string(value);
         return {};
     }},
};

// The option that takes a value that `arg` names, alone or as "--option=value".
const value_option* value_option_of(std::string_view arg, std::optional<std::string_view>& value) {
    for (const value_option& option : VALUE_OPTIONS) {
        if (arg == option.name) {
            return &option;
        }
        // The "=" must follow the name directly, so "--counter=5" does not pass for --count. In
        // "--count=5" the sign is at index 7 and the value is "5". "--count=" gives an empty
        // value, not an absent one, so the next argument is not taken in its place.
        if (arg.size() > option.name.size() && arg.starts_with(option.name) &&
            arg[option.name.size()] == '=') {
            value = arg.substr(option.name.size() + 1);
            return &option;
        }
    }
    return nullptr;
}

// `value` is set when the option came as "--option=value"; otherwise the next argument is taken
// and `i` moves onto it. The checks run in a fixed order: a missing value, an empty one, a
// repeated option, then whatever `take` refuses.
result<void> take_value_option(command_line& line, requests& asked, const value_option& option,
                               std::optional<std::string_view> value,
                               const std::vector<std::string>& args, size_t& i) {
    const std::string missing =
        "ERROR: " + std::string(option.name) + " needs " + std::string(option.needs);
    if (!value) {
        // A following option is a forgotten value, not a value that begins with "--".
        if (i + 1 >= args.size() || is_option(args[i + 1]) || args[i + 1] == "--") {
            return misuse(missing);
        }
        // Steps onto the value, so that the caller's loop does not read it again as an argument. A
        // value that begins with "--" can only be given in the "=" form.
        value = args[++i];
    }
    if (value->empty()) {
        return misuse(missing);
    }
    if (option.once &&
        std::find(asked.given.begin(), asked.given.end(), &option) != asked.given.end()) {
        return misuse("ERROR: " + std::string(option.name) + " is given twice");
    }
    // Recorded before `take` runs, so an option whose value is refused still counts as given.
    asked.given.push_back(&option);
    return option.take(line, *value);
}

// Reads the option at `args[i]`, and its value, moving `i` past what it took. Returns the misuse.
result<void> take_option(command_line& line, requests& asked, const std::vector<std::string>& args,
                         size_t& i) {
    const std::string_view arg = args[i];
    std::optional<std::string_view> value;
    // The options with a value are tried first. The others are compared whole, so "--list=x" is an
    // unknown option, and giving one of them twice changes nothing.
    if (const value_option* option = value_option_of(arg, value)) {
        return take_value_option(line, asked, *option, value, args, i);
    }
    if (arg == "--all") {
        line.all = true;
    } else if (arg == "--watch") {
        line.watch = true;
    } else if (arg == "--list") {
        asked.list = true;
    } else if (arg == "--report") {
        asked.report = true;
    } else if (arg == "--json") {
        line.json = true;
    } else if (arg == "--help") {
        asked.help = true;
    } else if (arg == "--version") {
        asked.version = true;
    } else {
        return misuse("ERROR: Unknown option " + std::string(arg));
    }
    return {};
}

// Tests `index_given` and not the index, since 0 is an index that can be given.
bool chooses_boards(const command_line& line) {
    return line.index_given || line.all || !line.serials.empty() || !line.locations.empty() ||
           line.watch;
}

// The options of a run besides --batch, which a report takes too.
bool shapes_a_run_alone(const command_line& line) {
    return line.count || line.slots_file || line.log_file || line.sha256 || line.unit_ids_file ||
           line.retries != 0 || line.time_limit_s != 0 || line.on_result;
}

// For --list and --version, which do not take --batch either.
bool shapes_a_run(const command_line& line) {
    return shapes_a_run_alone(line) || line.batch;
}

// Two ways of choosing boards given together: the first one's misuse, if any.
result<void> choice_error(const command_line& line) {
    // The order matters twice: the message names the earlier choice first, and the exception below
    // knows --location and --watch by their places 3 and 4. An entry put before them has to move
    // those numbers too.
    const struct {
        bool given;
        const char* name;
    } choices[] = {
        {line.index_given, "a board index"},
        {line.all, "--all"},
        {!line.serials.empty(), "--serial"},
        {!line.locations.empty(), "--location"},
        {line.watch, "--watch"},
    };
    // Looks at each pair once and reports the first that clashes: "--serial A --all" gives "Give
    // --all or --serial, not both", whatever order they were typed in.
    for (size_t a = 0; a < std::size(choices); ++a) {
        for (size_t b = a + 1; b < std::size(choices); ++b) {
            // A station may watch only some sockets.
            if (choices[a].given && choices[b].given && !(a == 3 && b == 4)) {
                return misuse(std::string("ERROR: Give ") + choices[a].name + " or " +
                              choices[b].name + ", not both");
            }
        }
    }
    return {};
}

// The options that make no sense together, checked once every argument has been read.
// `arguments` tells whether anything was given at all: the bare command only asks for the usage.
result<void> combination_error(const command_line& line, const requests& asked, bool arguments) {
    if (line.json && !asked.list && !asked.report && asked.version) {
        return misuse("ERROR: --json goes with --list");
    }
    // The checks run from the modes to the details, and the first that fails gives the only
    // message. --help lifts none of them but the last, the one for a missing image.
    if (asked.version && (asked.list || asked.report || line.json || line.image ||
                          chooses_boards(line) || shapes_a_run(line))) {
        return misuse("ERROR: --version goes alone");
    }
    if (asked.list && (asked.report || line.image || chooses_boards(line) || shapes_a_run(line))) {
        return misuse("ERROR: --list goes alone or with --json");
    }
    // The image is not tested here, because take_positional has made every positional argument of
    // a report a log.
    if (asked.report && (chooses_boards(line) || shapes_a_run_alone(line))) {
        return misuse("ERROR: --report goes with logs, --batch and --json");
    }
    if (asked.report && line.logs.empty()) {
        return misuse("ERROR: --report needs a log");
    }
    if (result<void> chosen = choice_error(line); !chosen) {
        return chosen;
    }
    if (line.count && !line.watch) {
        return misuse("ERROR: --count goes with --watch");
    }
    // A batch is either recorded in a log or used to report on one, so it needs one of the two.
    if (line.batch && !line.log_file && !asked.report) {
        return misuse("ERROR: --batch goes with --log or --report");
    }
    // Such as `--log fw.bin`, which took the image for the log's name.
    if (arguments && !line.image && !asked.list && !asked.report && !asked.version && !asked.help) {
        return misuse("ERROR: No image given");
    }
    return {};
}

// --help comes first because combination_error lets it stand beside --version, --list or --report.
// The result is a run when nothing else was asked for.
program_mode mode_of(const requests& asked) {
    if (asked.help) {
        return program_mode::help;
    }
    if (asked.version) {
        return program_mode::version;
    }
    if (asked.list) {
        return program_mode::list;
    }
    return asked.report ? program_mode::report : program_mode::run;
}

// The positional arguments: every one a log for a report, else the image and the board index.
void take_positional(command_line& line, const requests& asked, std::vector<std::string> given) {
    // Here `image` stays unset, even when the first log looks like an image.
    if (asked.report) {
        line.logs = std::move(given);
        return;
    }
    if (!given.empty()) {
        line.image = given[0];
    }
    if (given.size() > 1) {
        // Set whatever the text holds: a second argument without digits still counts as a chosen
        // index, and parse_board_index makes it 0.
        line.index_given = true;
        line.board_index = parse_board_index(given[1].c_str());
    }
}

}  // namespace

// Reads the leading number and never fails: spaces, one sign, then digits up to the first other
// character. " -12x" gives -12 and "abc" gives 0. A number out of range is held at the nearest
// int32_t value.
int32_t parse_board_index(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    int64_t magnitude = 0;
    // 2147483648, one more than the largest int32_t, because the negative side reaches that far.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (std::isdigit(static_cast<unsigned char>(*text))) {
        magnitude = magnitude * 10 + (*text - '0');
        // Capped after every digit, so the next step is at most 21474836489 and a number of any
        // length cannot overflow the 64 bits.
        if (magnitude > limit) {
            magnitude = limit;
        }
        ++text;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    // Only the positive side can still be out of range, by one: 2147483648 becomes 2147483647,
    // while -2147483648 fits as it is.
    return static_cast<int32_t>(
        value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : value);
}

// Reads all the arguments first and judges them together afterwards, so options may stand before
// or after the image. A misuse does not stop the reading: the mode and settings such as `json` are
// filled in all the same, and `misuse` tells the caller about it.
command_line parse_command_line(const std::vector<std::string>& args) {
    command_line line;
    line.program = args.empty() ? "programmer" : args[0];
    requests asked;
    bool options_ended = false;
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        // Only the first "--" is dropped; one that comes later is a positional argument like the
        // rest.
        if (!options_ended && args[i] == "--") {
            options_ended = true;
        } else if (!options_ended && is_option(args[i])) {
            const result<void> taken = take_option(line, asked, args, i);
            // The first misuse is the one kept.
            if (!taken && !line.misuse) {
                line.misuse = taken.error();
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    // Has to wait for the end of the loop, since a --report after the file names turns them into
    // logs.
    take_positional(line, asked, std::move(positional));
    // Skipped after a misuse, when a refused option may have left its setting empty and a second
    // complaint would only mislead.
    if (!line.misuse) {
        if (const result<void> combined = combination_error(line, asked, args.size() > 1);
            !combined) {
            line.misuse = combined.error();
        }
    }
    line.mode = mode_of(asked);
    return line;
}

// Ends with a line break, so help_text can put its list of options straight after it.
std::string usage_line(const std::string& program) {
    return "Usage: " + program + " <binary_image> [board_index]\n";
}

std::string help_text(const std::string& program) {
    return usage_line(program) +
           "  --serial SERIAL     choose boards by serial number (A,B or again for several)\n"
           "  --location ID       choose boards by location id (A,B or again for several)\n"
           "  --all               program every free board\n"
           "  --watch             a station: program every board as it is plugged in\n"
           "  --count N           with --watch, end after N boards\n"
           "  --slots FILE        names of the sockets, one \"location name\" a line\n"
           "  --log FILE          append a record of every board to FILE\n"
           "  --batch TEXT        the lot or order number to record, or to report on\n"
           "  --sha256 HEX        refuse an image whose SHA-256 differs\n"
           "  --unit-ids FILE     write each board's own unit ID from FILE into its image\n"
           "  --retries N         run a failed board again, up to N times (0 to 9)\n"
           "  --time-limit SECS   stop a board that has not finished after SECS seconds\n"
           "  --on-result CMD     run CMD after each board's result (PROGRAMMER_ variables)\n"
           "  --list              list the attached bridges and the index that chooses each\n"
           "  --report          report on the production logs given instead of an image\n"
           "  --json              write the list, a report or a run's events as JSON\n"
           "  --color WHEN        colour the results: auto (on a terminal), always or never\n"
           "  --help              show this help\n"
           "  --version           show the version\n"
           "  --                  end the options: what follows is the image and board index\n";
}
