// The command line: where options may stand, what each takes, and every misuse.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs argument lists through parse_command_line and checks what it understood. Accepted command
// lines are boiled down by summary to one line of text, so a table row can state the whole result
// and anything parsed by accident shows up as extra words. Refused ones are checked by the exact
// message and status of their misuse. The remaining tests cover the board index's number format,
// the precedence of --help, and the help text. The program's name is put in front here, as the
// parser expects it to be the first argument.
command_line parse(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    return parse_command_line(args);
}

// What a parse found, in a line a table can spell: the mode, then only what was given.
std::string summary(const command_line& line) {
    // Indexed by the numeric value of program_mode, so the names must stand in the order of its
    // enumerators; a mode added there needs its name at the same place here.
    const char* const modes[] = {"run", "list", "report", "help", "version"};
    std::string text = modes[static_cast<int>(line.mode)];
    if (line.image) {
        text += " image=" + *line.image;
    }
    // Asks index_given rather than the number, because -1 is both what board_index holds without
    // an index and something a user may type.
    if (line.index_given) {
        text += " index=" + std::to_string(line.board_index);
    }
    // The first item brings the heading and the later ones a comma, so an empty list leaves no
    // trace in the text.
    for (size_t i = 0; i < line.serials.size(); ++i) {
        text += (i == 0 ? " serials=" : ",") + line.serials[i];
    }
    for (size_t i = 0; i < line.locations.size(); ++i) {
        text += (i == 0 ? " locations=" : ",") + std::to_string(line.locations[i]);
    }
    // The words come in this function's order, not in that of the arguments: "--json img.bin
    // --all" is spelled "run image=img.bin all json".
    text += line.all ? " all" : "";
    text += line.json ? " json" : "";
    text += line.watch ? " watch" : "";
    text += line.count ? " count=" + std::to_string(*line.count) : "";
    text += line.slots_file ? " slots=" + *line.slots_file : "";
    text += line.log_file ? " log=" + *line.log_file : "";
    text += line.batch ? " batch=" + *line.batch : "";
    // Four digits are enough to show that the digest was taken and turned to lower case: "ABCD..."
    // on the command line reads "abcd..." here.
    text += line.sha256 ? " sha256=" + line.sha256->substr(0, 4) + "..." : "";
    text += line.unit_ids_file ? " unit-ids=" + *line.unit_ids_file : "";
    // Zero is printed as nothing for both numbers. "--retries=0" therefore looks the same as no
    // --retries, while a time limit of 0 cannot be asked for, as the option starts at 1.
    text += line.retries != 0 ? " retries=" + std::to_string(line.retries) : "";
    text += line.time_limit_s != 0 ? " time-limit=" + std::to_string(line.time_limit_s) : "";
    text += line.on_result ? " on-result=" + *line.on_result : "";
    for (size_t i = 0; i < line.logs.size(); ++i) {
        text += (i == 0 ? " logs=" : ",") + line.logs[i];
    }
    // An explicit "auto" differs from no --color at all: the first prints "color=auto", the second
    // nothing.
    if (line.colour) {
        const char* const choices[] = {"auto", "always", "never"};
        text += std::string(" color=") + choices[static_cast<int>(*line.colour)];
    }
    // Makes a misuse visible in the tables of accepted command lines: a row that was refused would
    // end in " error" and no longer match.
    return text + (line.misuse ? " error" : "");
}

// The first positional argument is the image and the second the index, read as a number, so "abc"
// gives 0; further ones are ignored. A single dash does not make an option, so "-x" is an image
// and "-5" an index. After "--" even "--list" is an image. No arguments at all is a plain run
// without an error, unlike options without an image, which NamesEachMisuse refuses.
TEST(Options, PositionalArgumentsKeepTheirMeaning) {
    struct {
        std::vector<std::string> args;
        std::string parsed;
    } const cases[] = {
        {{}, "run"},
        {{"img.bin"}, "run image=img.bin"},
        {{"img.bin", "2"}, "run image=img.bin index=2"},
        {{"img.bin", "-5"}, "run image=img.bin index=-5"},
        {{"img.bin", "abc", "more", "--"}, "run image=img.bin index=0"},
        {{"-"}, "run image=-"},
        {{"-x", "-1"}, "run image=-x index=-1"},
        {{""}, "run image="},
        {{"--", "--list", "--serial"}, "run image=--list index=0"},
        {{"img.bin", "--", "3"}, "run image=img.bin index=3"},
    };
    for (const auto& c : cases) {
        const command_line line = parse(c.args);
        EXPECT_EQ(summary(line), c.parsed) << c.parsed;
        EXPECT_EQ(line.program, "prog");
    }
    // Checked on the field itself, since summary leaves the index out when none was given.
    EXPECT_EQ(parse({}).board_index, -1) << "no index means the first free board";
}

// Each value may follow its option as the next argument or after "=", and --serial and --location
// also take comma lists and may be repeated, their values adding up in order. A value may begin
// with one dash, as in "--serial -5". Several rows sit on the last value allowed: a serial of 16
// characters, a count of 1000000, location 4294967295, 9 retries and a limit of 3600 seconds.
// Locations are compared as numbers, so "007" reads as 7.
TEST(Options, OptionsStandAnywhereBeforeTheEnd) {
    struct {
        std::vector<std::string> args;
        std::string parsed;
    } const cases[] = {
        {{"--serial", "A1", "img.bin"}, "run image=img.bin serials=A1"},
        {{"img.bin", "--serial", "A1"}, "run image=img.bin serials=A1"},
        {{"img.bin", "--serial=A1"}, "run image=img.bin serials=A1"},
        {{"img.bin", "--serial", "A1,B2", "--serial=C3"}, "run image=img.bin serials=A1,B2,C3"},
        {{"--serial", "ABCDEFGHIJKLMNOP", "img.bin"}, "run image=img.bin serials=ABCDEFGHIJKLMNOP"},
        {{"--serial", "-5", "img.bin"}, "run image=img.bin serials=-5"},
        {{"img.bin", "--all"}, "run image=img.bin all"},
        {{"--json", "img.bin", "--all"}, "run image=img.bin all json"},
        {{"--list"}, "list"},
        {{"--json", "--list"}, "list json"},
        {{"--version"}, "version"},
        {{"--help"}, "help"},
        // The station, its sockets and the production record.
        {{"img.bin", "--watch"}, "run image=img.bin watch"},
        {{"--watch", "img.bin", "--count", "3"}, "run image=img.bin watch count=3"},
        {{"--watch", "img.bin", "--count=1000000"}, "run image=img.bin watch count=1000000"},
        {{"img.bin", "--location", "3,17", "--location=0"}, "run image=img.bin locations=3,17,0"},
        {{"img.bin", "--location", "4294967295"}, "run image=img.bin locations=4294967295"},
        {{"img.bin", "--watch", "--location", "007"}, "run image=img.bin locations=7 watch"},
        {{"img.bin", "--slots", "line.txt", "--all"}, "run image=img.bin all slots=line.txt"},
        {{"img.bin", "--log=record.jsonl", "--batch", "B-2291"},
         "run image=img.bin log=record.jsonl batch=B-2291"},
        {{"img.bin", "--batch=\xD0\x9B\xD0\xBE\xD1\x82 7", "--log", "l"},
         "run image=img.bin log=l batch=\xD0\x9B\xD0\xBE\xD1\x82 7"},
        {{"img.bin", "--sha256",
          "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789"},
         "run image=img.bin sha256=abcd..."},
        {{"img.bin", "--retries", "9", "--time-limit=3600"},
         "run image=img.bin retries=9 time-limit=3600"},
        {{"img.bin", "--unit-ids", "ids.txt", "--watch"},
         "run image=img.bin watch unit-ids=ids.txt"},
        {{"img.bin", "--retries=0", "--time-limit", "1"}, "run image=img.bin time-limit=1"},
        // The command is kept whole, spaces, quotes and "=" alike, for the shell to read.
        {{"img.bin", "--watch", "--on-result", "relay \"$X\" --a=b"},
         "run image=img.bin watch on-result=relay \"$X\" --a=b"},
        {{"--on-result=a=b", "img.bin", "2"}, "run image=img.bin index=2 on-result=a=b"},
        // The shift report: every positional argument a log, however many and whatever they say.
        {{"--report", "a.jsonl"}, "report logs=a.jsonl"},
        {{"a.jsonl", "--report", "b.jsonl", "2", "c.jsonl"},
         "report logs=a.jsonl,b.jsonl,2,c.jsonl"},
        {{"--report", "a.jsonl", "--batch", "B-2291", "--json"},
         "report json batch=B-2291 logs=a.jsonl"},
        {{"--report", "--", "--a.jsonl", "-"}, "report logs=--a.jsonl,-"},
        // Colours, which go with any command.
        {{"img.bin", "--all", "--color", "never"}, "run image=img.bin all color=never"},
        {{"--color=always", "img.bin", "--watch"}, "run image=img.bin watch color=always"},
        {{"img.bin", "--color", "auto"}, "run image=img.bin color=auto"},
        {{"--list", "--color", "never"}, "list color=never"},
    };
    // The expected text doubles as the failure's label, as it names the row better than its
    // arguments' position would.
    for (const auto& c : cases) {
        EXPECT_EQ(summary(parse(c.args)), c.parsed) << c.parsed;
    }
}

// Pairs with the limits accepted above: 17 characters, a count of 0 or 1000001, location
// 4294967296 and 10 retries are each one step too far. Repeats are judged by value for locations,
// so "3" and "03" clash, while an option that takes one value may not be repeated even with the
// same one. An option word is not taken as the value of --serial, so "--serial --all" lacks its
// serial number, but "-1" after --retries reaches the range check. Flags take no "=", which makes
// "--list=1" an unknown option.
TEST(Options, NamesEachMisuse) {
    struct {
        // Where a command line breaks several rules, the row also fixes which one is named:
        // --version or --list beside --report gets its own message, not the report's, and "--json
        // --version" gets the one about --json.
        std::vector<std::string> args;
        std::string error;
    } const cases[] = {
        {{"img.bin", "--bogus"}, "ERROR: Unknown option --bogus"},
        {{"--list=1"}, "ERROR: Unknown option --list=1"},
        {{"--Serial", "A1", "img.bin"}, "ERROR: Unknown option --Serial"},
        {{"img.bin", "--serial"}, "ERROR: --serial needs a serial number"},
        {{"--serial", "--all", "img.bin"}, "ERROR: --serial needs a serial number"},
        {{"--serial", "--", "img.bin"}, "ERROR: --serial needs a serial number"},
        {{"img.bin", "--serial="}, "ERROR: --serial needs a serial number"},
        {{"img.bin", "--serial", "A1,"}, "ERROR: --serial needs a serial number"},
        {{"img.bin", "--serial", ",A1"}, "ERROR: --serial needs a serial number"},
        {{"img.bin", "--serial", "ABCDEFGHIJKLMNOPQ"},
         "ERROR: A serial number has at most 16 characters"},
        {{"img.bin", "--serial=A1,ABCDEFGHIJKLMNOPQ"},
         "ERROR: A serial number has at most 16 characters"},
        {{"img.bin", "--serial", "A1,B2", "--serial", "A1"},
         "ERROR: Serial number A1 is given twice"},
        {{"img.bin", "1", "--serial", "A1"}, "ERROR: Give a board index or --serial, not both"},
        {{"img.bin", "-1", "--serial", "A1,B2"}, "ERROR: Give a board index or --serial, not both"},
        {{"img.bin", "0", "--all"}, "ERROR: Give a board index or --all, not both"},
        {{"img.bin", "--all", "--serial", "A1"}, "ERROR: Give --all or --serial, not both"},
        {{"--json", "--version"}, "ERROR: --json goes with --list"},
        {{"--version", "img.bin"}, "ERROR: --version goes alone"},
        {{"--version", "--list"}, "ERROR: --version goes alone"},
        {{"--list", "img.bin"}, "ERROR: --list goes alone or with --json"},
        {{"--list", "--serial", "A1"}, "ERROR: --list goes alone or with --json"},
        {{"--list", "--all"}, "ERROR: --list goes alone or with --json"},
        // The first misuse is the one named.
        {{"--bogus", "--other"}, "ERROR: Unknown option --bogus"},
        {{"img.bin", "--watch=1"}, "ERROR: Unknown option --watch=1"},
        {{"img.bin", "--watch", "2"}, "ERROR: Give a board index or --watch, not both"},
        {{"img.bin", "--watch", "--all"}, "ERROR: Give --all or --watch, not both"},
        {{"img.bin", "--watch", "--serial", "A1"}, "ERROR: Give --serial or --watch, not both"},
        {{"img.bin", "--count", "2"}, "ERROR: --count goes with --watch"},
        {{"img.bin", "--watch", "--count", "0"}, "ERROR: --count takes a number from 1 to 1000000"},
        {{"img.bin", "--watch", "--count=1000001"},
         "ERROR: --count takes a number from 1 to 1000000"},
        {{"img.bin", "--watch", "--count", "+3"},
         "ERROR: --count takes a number from 1 to 1000000"},
        {{"img.bin", "--watch", "--count", "0x3"},
         "ERROR: --count takes a number from 1 to 1000000"},
        {{"img.bin", "--watch", "--count", "3", "--count", "4"}, "ERROR: --count is given twice"},
        {{"img.bin", "--watch", "--count"}, "ERROR: --count needs a number"},
        {{"img.bin", "--location"}, "ERROR: --location needs a location id"},
        {{"img.bin", "--location", "3,"}, "ERROR: --location needs a location id"},
        {{"img.bin", "--location", "-3"},
         "ERROR: A location id is a decimal number from 0 to 4294967295"},
        {{"img.bin", "--location", "4294967296"},
         "ERROR: A location id is a decimal number from 0 to 4294967295"},
        {{"img.bin", "--location", "3", "--location", "03"}, "ERROR: Location 3 is given twice"},
        {{"img.bin", "2", "--location", "3"}, "ERROR: Give a board index or --location, not both"},
        {{"img.bin", "--all", "--location", "3"}, "ERROR: Give --all or --location, not both"},
        {{"img.bin", "--serial", "A1", "--location", "3"},
         "ERROR: Give --serial or --location, not both"},
        {{"img.bin", "--slots"}, "ERROR: --slots needs a file name"},
        {{"img.bin", "--slots="}, "ERROR: --slots needs a file name"},
        {{"img.bin", "--slots", "a", "--slots", "b"}, "ERROR: --slots is given twice"},
        {{"img.bin", "--log"}, "ERROR: --log needs a file name"},
        {{"img.bin", "--batch", "B1"}, "ERROR: --batch goes with --log or --report"},
        {{"img.bin", "--log", "l", "--batch", std::string(65, 'x')},
         "ERROR: --batch takes 1 to 64 printable characters"},
        {{"img.bin", "--log", "l", "--batch", "a\tb"},
         "ERROR: --batch takes 1 to 64 printable characters"},
        {{"img.bin", "--sha256", std::string(63, 'a')},
         "ERROR: --sha256 takes 64 hexadecimal digits"},
        {{"img.bin", "--sha256", std::string(63, 'a') + "g"},
         "ERROR: --sha256 takes 64 hexadecimal digits"},
        {{"img.bin", "--retries", "10"}, "ERROR: --retries takes a number from 0 to 9"},
        {{"img.bin", "--retries", "-1"}, "ERROR: --retries takes a number from 0 to 9"},
        {{"img.bin", "--time-limit", "0"},
         "ERROR: --time-limit takes a whole number of seconds from 1 to 3600"},
        {{"img.bin", "--time-limit", "1.5"},
         "ERROR: --time-limit takes a whole number of seconds from 1 to 3600"},
        // Every option that takes one value, given twice, in either form.
        {{"img.bin", "--retries", "1", "--retries=2"}, "ERROR: --retries is given twice"},
        {{"img.bin", "--time-limit=5", "--time-limit", "5"}, "ERROR: --time-limit is given twice"},
        {{"img.bin", "--log", "a", "--log", "a"}, "ERROR: --log is given twice"},
        {{"img.bin", "--log", "l", "--batch", "B1", "--batch=B2"}, "ERROR: --batch is given twice"},
        {{"img.bin", "--sha256", std::string(64, 'a'), "--sha256", std::string(64, 'A')},
         "ERROR: --sha256 is given twice"},
        {{"img.bin", "--watch", "--count=3", "--count", "3"}, "ERROR: --count is given twice"},
        {{"img.bin", "--slots=a", "--slots=b"}, "ERROR: --slots is given twice"},
        {{"img.bin", "--unit-ids=a", "--unit-ids", "a"}, "ERROR: --unit-ids is given twice"},
        // Options without the image, which one of them may have taken for its value.
        {{"--watch"}, "ERROR: No image given"},
        {{"--log", "fw.bin"}, "ERROR: No image given"},
        {{"--json", "--all"}, "ERROR: No image given"},
        {{"--"}, "ERROR: No image given"},
        {{"img.bin", "--color"}, "ERROR: --color needs auto, always or never"},
        {{"img.bin", "--color", "yes"}, "ERROR: --color takes auto, always or never"},
        {{"img.bin", "--color=Always"}, "ERROR: --color takes auto, always or never"},
        {{"img.bin", "--color", "never", "--color=auto"}, "ERROR: --color is given twice"},
        {{"--list", "--watch"}, "ERROR: --list goes alone or with --json"},
        {{"--list", "--slots", "f"}, "ERROR: --list goes alone or with --json"},
        {{"--version", "--log", "f"}, "ERROR: --version goes alone"},
        {{"img.bin", "--on-result"}, "ERROR: --on-result needs a command"},
        {{"img.bin", "--on-result="}, "ERROR: --on-result needs a command"},
        {{"img.bin", "--on-result", "a", "--on-result", "b"}, "ERROR: --on-result is given twice"},
        {{"--list", "--on-result", "true"}, "ERROR: --list goes alone or with --json"},
        {{"--report", "a.jsonl", "--on-result", "true"},
         "ERROR: --report goes with logs, --batch and --json"},
        // A report takes its logs, --batch and --json, and nothing of a run or a list.
        {{"--report"}, "ERROR: --report needs a log"},
        {{"--report", "--json", "--batch", "B1"}, "ERROR: --report needs a log"},
        {{"--report", "a.jsonl", "--list"}, "ERROR: --list goes alone or with --json"},
        {{"--report", "a.jsonl", "--version"}, "ERROR: --version goes alone"},
        {{"--report", "a.jsonl", "--all"}, "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--watch"}, "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--serial", "A1"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--location", "3"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--log", "b.jsonl"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--slots", "s.txt"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--sha256", std::string(64, 'a')},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--unit-ids", "ids.txt"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--retries", "1"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--time-limit", "5"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report", "a.jsonl", "--count", "5"},
         "ERROR: --report goes with logs, --batch and --json"},
        {{"--report=a.jsonl"}, "ERROR: Unknown option --report=a.jsonl"},
        {{"--report", "a.jsonl", "--batch", std::string(65, 'x')},
         "ERROR: --batch takes 1 to 64 printable characters"},
    };
    for (const auto& c : cases) {
        // Copied out of the parse's result, which is a temporary and gone after this statement.
        const std::optional<failure> misuse = parse(c.args).misuse;
        // A command line that was accepted gives "" here, which matches no row, so it fails as a
        // plain mismatch instead of reading an empty optional. The label takes the last argument,
        // so each row needs at least one.
        EXPECT_EQ(misuse ? misuse->message : "", c.error) << c.args.back();
        // Falls back to -2 when there is no misuse, so that a missing error is reported once, by
        // the message above, and not a second time as a wrong status.
        EXPECT_EQ(misuse ? misuse->status : -2, -2) << c.args.back();
    }
}

// Leading white space and one sign are taken, then digits up to the first other character: "12abc"
// gives 12, "0x10" stops after its 0, and "- 4" has no digit right after the sign and gives 0.
// Text without a number gives 0 too, not an error. What does not fit in 32 bits stops at the
// nearest limit, so 99999999999 becomes 2147483647. The lowest value is written as a subtraction
// because 2147483648 by itself does not fit in a 32-bit int.
TEST(BoardIndex, ParsesLikeAtoiWithoutOverflow) {
    struct {
        const char* text;
        int32_t index;
    } const cases[] = {
        {"1", 1},
        {"  2", 2},
        {"+3", 3},
        {"-1", -1},
        {"-7", -7},
        {"abc", 0},
        {"", 0},
        {"12abc", 12},
        {"\t\n 4", 4},
        {"- 4", 0},
        {"0x10", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_board_index(c.text), c.index) << '"' << c.text << '"';
    }
}

// Each list is a misuse or another command without its last word: an unknown option, an index
// together with a serial, and --version with --list. The parser therefore cannot stop at the first
// error before it has looked for --help.
TEST(Options, HelpWinsOverEverythingElse) {
    // The first list spells out its type because the compiler cannot deduce one from bare braces;
    // the others follow it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus", "--help"},
                                                 {"img.bin", "1", "--serial", "A1", "--help"},
                                                 {"--version", "--list", "--help"}}) {
        EXPECT_EQ(parse(args).mode, program_mode::help) << args.front();
    }
}

TEST(Options, HelpIsTheUsageLineAndOneLinePerOption) {
    EXPECT_EQ(usage_line("prog"), "Usage: prog <binary_image> [board_index]\n");
    const std::string help = help_text("prog");
    // rfind from position 0 can match only at the very start, so this asks whether the help begins
    // with the usage line. The loop below relies on that when it skips the line by its length.
    ASSERT_EQ(help.rfind(usage_line("prog"), 0), 0u);
    std::vector<std::string> options;
    size_t start = usage_line("prog").size();
    while (start < help.size()) {
        const size_t end = help.find('\n', start);
        // Has to stop the test and not just note the failure: with end at npos, end + 1 wraps
        // round to 0 and the loop would start over without end.
        ASSERT_NE(end, std::string::npos) << "every line ends in a line feed";
        const std::string line = help.substr(start, end - start);
        // Keeps each option's line within a terminal of 80 columns, the line feed not counted.
        EXPECT_LE(line.size(), 80u) << line;
        // The search starts at 2 to step over the indent, so it finds the space after the option's
        // name: a line that begins "  --serial" followed by a space is cut to "  --serial", indent
        // included.
        options.push_back(line.substr(0, line.find(' ', 2)));
        start = end + 1;
    }
    // Compared as a whole, so the order counts as well as the names. A new option needs its entry
    // here at the place where the help shows it, and an option that takes two lines of help would
    // add a stray entry. The last one is the bare "--" that ends the options.
    const std::vector<std::string> expected_options = {
        "  --serial",  "  --location",   "  --all",       "  --watch",   "  --count",
        "  --slots",   "  --log",        "  --batch",     "  --sha256",  "  --unit-ids",
        "  --retries", "  --time-limit", "  --on-result", "  --list",    "  --report",
        "  --json",    "  --color",      "  --help",      "  --version", "  --"};
    EXPECT_EQ(options, expected_options);
}

}  // namespace
