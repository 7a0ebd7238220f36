// The command line: where options may stand, what each takes, and every misuse.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

command_line parse(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    return parse_command_line(args);
}

// What a parse found, in a line a table can spell: the mode, then only what was given.
std::string summary(const command_line& line) {
    const char* const modes[] = {"run", "list", "help", "version"};
    std::string text = modes[static_cast<int>(line.mode)];
    if (line.image) {
        text += " image=" + *line.image;
    }
    if (line.index_given) {
        text += " index=" + std::to_string(line.board_index);
    }
    for (size_t i = 0; i < line.serials.size(); ++i) {
        text += (i == 0 ? " serials=" : ",") + line.serials[i];
    }
    text += line.all ? " all" : "";
    text += line.json ? " json" : "";
    return text + (line.error.empty() ? "" : " error");
}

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
    EXPECT_EQ(parse({}).board_index, -1) << "no index means the first free board";
}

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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary(parse(c.args)), c.parsed) << c.parsed;
    }
}

TEST(Options, NamesEachMisuse) {
    struct {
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.args).error, c.error) << c.args.back();
    }
}

TEST(Options, HelpWinsOverEverythingElse) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus", "--help"},
                                                 {"img.bin", "1", "--serial", "A1", "--help"},
                                                 {"--version", "--list", "--help"}}) {
        EXPECT_EQ(parse(args).mode, program_mode::help) << args.front();
    }
}

TEST(Options, HelpIsTheUsageLineAndOneLinePerOption) {
    EXPECT_EQ(usage_line("prog"), "Usage: prog <binary_image> [board_index]\n");
    const std::string help = help_text("prog");
    ASSERT_EQ(help.rfind(usage_line("prog"), 0), 0u);
    std::vector<std::string> options;
    size_t start = usage_line("prog").size();
    while (start < help.size()) {
        const size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "every line ends in a line feed";
        const std::string line = help.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        options.push_back(line.substr(0, line.find(' ', 2)));
        start = end + 1;
    }
    const std::vector<std::string> expected_options = {
        "  --serial", "  --all", "  --list", "  --json", "  --help", "  --version", "  --"};
    EXPECT_EQ(options, expected_options);
}

}  // namespace
