// Command-line parsing: options anywhere before "--", positional arguments as they always were.
#include "options.h"

#include <algorithm>
#include <string_view>

#include "board_link/discovery.h"
#include "image.h"

namespace {

constexpr std::string_view SERIAL_EQUALS = "--serial=";

struct requests {
    bool list = false;
    bool help = false;
    bool version = false;
};

bool is_option(std::string_view arg) {
    return arg.size() > 2 && arg.starts_with("--");
}

// Splits a comma-separated list of serial numbers onto `line.serials`. Returns the misuse, if any.
std::string add_serials(command_line& line, std::string_view value) {
    for (;;) {
        const size_t comma = value.find(',');
        const std::string_view serial = value.substr(0, comma);
        if (serial.empty()) {
            return "ERROR: --serial needs a serial number";
        }
        if (serial.size() > SERIAL_LENGTH) {
            return "ERROR: A serial number has at most 16 characters";
        }
        // The same board twice would be programmed twice at once.
        if (std::find(line.serials.begin(), line.serials.end(), serial) != line.serials.end()) {
            return "ERROR: Serial number " + std::string(serial) + " is given twice";
        }
        line.serials.emplace_back(serial);
        if (comma == std::string_view::npos) {
            return {};
        }
        value.remove_prefix(comma + 1);
    }
}

// Reads the option at `args[i]`, and its value, moving `i` past what it took. Returns the misuse.
std::string take_option(command_line& line, requests& asked, const std::vector<std::string>& args,
                        size_t& i) {
    const std::string_view arg = args[i];
    if (arg == "--serial") {
        // A following option is a forgotten value, not a serial number that begins with "--".
        if (i + 1 >= args.size() || is_option(args[i + 1]) || args[i + 1] == "--") {
            return "ERROR: --serial needs a serial number";
        }
        return add_serials(line, args[++i]);
    }
    if (arg.starts_with(SERIAL_EQUALS)) {
        return add_serials(line, arg.substr(SERIAL_EQUALS.size()));
    }
    if (arg == "--all") {
        line.all = true;
    } else if (arg == "--list") {
        asked.list = true;
    } else if (arg == "--json") {
        line.json = true;
    } else if (arg == "--help") {
        asked.help = true;
    } else if (arg == "--version") {
        asked.version = true;
    } else {
        return "ERROR: Unknown option " + std::string(arg);
    }
    return {};
}

bool chooses_boards(const command_line& line) {
    return line.index_given || line.all || !line.serials.empty();
}

// The options that make no sense together, checked once every argument has been read.
std::string combination_error(const command_line& line, const requests& asked) {
    if (line.json && !asked.list && asked.version) {
        return "ERROR: --json goes with --list";
    }
    if (asked.version && (asked.list || line.json || line.image || chooses_boards(line))) {
        return "ERROR: --version goes alone";
    }
    if (asked.list && (line.image || chooses_boards(line))) {
        return "ERROR: --list goes alone or with --json";
    }
    if (line.all && line.index_given) {
        return "ERROR: Give a board index or --all, not both";
    }
    if (line.all && !line.serials.empty()) {
        return "ERROR: Give --all or --serial, not both";
    }
    if (line.index_given && !line.serials.empty()) {
        return "ERROR: Give a board index or --serial, not both";
    }
    return {};
}

program_mode mode_of(const requests& asked) {
    if (asked.help) {
        return program_mode::help;
    }
    if (asked.version) {
        return program_mode::version;
    }
    return asked.list ? program_mode::list : program_mode::run;
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& args) {
    command_line line;
    line.program = args.empty() ? "programmer" : args[0];
    requests asked;
    bool options_ended = false;
    int positional = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        if (!options_ended && args[i] == "--") {
            options_ended = true;
        } else if (!options_ended && is_option(args[i])) {
            std::string error = take_option(line, asked, args, i);
            if (line.error.empty()) {
                line.error = std::move(error);
            }
        } else if (positional++ == 0) {
            line.image = args[i];
        } else if (positional == 2) {
            line.index_given = true;
            line.board_index = parse_board_index(args[i].c_str());
        }
    }
    if (line.error.empty()) {
        line.error = combination_error(line, asked);
    }
    line.mode = mode_of(asked);
    return line;
}

std::string usage_line(const std::string& program) {
    return "Usage: " + program + " <binary_image> [board_index]\n";
}

std::string help_text(const std::string& program) {
    return usage_line(program) +
           "  --serial SERIAL  choose the board by serial number (A,B or again for several)\n"
           "  --all            program every free board\n"
           "  --list           list the attached bridges and the index that chooses each\n"
           "  --json           write the list, or a run's report, as JSON\n"
           "  --help           show this help\n"
           "  --version        show the version\n"
           "  --               end the options: what follows is the image and board index\n";
}
