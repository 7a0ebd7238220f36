// The operator's screen in a real terminal: tmux, whose scrollback fills with a copy of the whole
// screen each time it is erased from its top-left corner; a station that follows the window's
// size while it waits; colours on a terminal, off with NO_COLOR, none in a pipe; and no colour
// code in a redirected stream unless asked for.
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "tmux_window.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string serial_of(int board) {
    const std::string digits = std::to_string(board);
    return "VK" + std::string(6 - digits.size(), '0') + digits;
}

// Boards 1 to `count`, each in the socket of its number, always plugged in.
std::string boards(int count, const std::string& board = R"({"programming_time_us": 20000})") {
    std::string list;
    for (int i = 1; i <= count; ++i) {
        list += (i > 1 ? ", " : "") +
                device(BOARD, serial_of(i), ", \"location\": " + std::to_string(i));
    }
    return R"({"board": )" + board + R"(, "devices": [)" + list + "]}";
}

// How many lines of `text` match `pattern`.
size_t lines_matching(const std::string& text, const std::string& pattern) {
    const std::regex line(pattern);
    size_t count = 0;
    for (const std::string& l : lines_of(text)) {
        count += std::regex_search(l, line) ? 1u : 0u;
    }
    return count;
}

bool coloured(const std::string& text) {
    return std::regex_search(text, std::regex("\x1b\\[(3[0-7]|9[0-7])m"));
}

class Screen : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        if (!tmux_found()) {
            GTEST_SKIP() << "tmux is not installed: the real terminal's tests are skipped";
        }
        if (testing_windows()) {
            GTEST_SKIP() << "tmux shows the Linux build; the Windows console follows its size "
                            "at each tick of the painter, as the unit tests show";
        }
        image_ = make_image(100000);
    }

    // The program with `args` as the window's shell runs it, `then` after it (a pipe); the
    // environment of a run against the simulated board, with NO_COLOR only where given.
    std::unique_ptr<tmux_window> start(const std::vector<std::string>& args,
                                       const std::string& scenario, int columns, int rows,
                                       const std::vector<std::string>& extra_env = {},
                                       const std::string& then = "") {
        std::string command;
        std::vector<std::string> argv = program_command(dir_);
        argv.insert(argv.end(), args.begin(), args.end());
        for (const std::string& arg : argv) {
            command += (command.empty() ? "" : " ") + shell_quoted(arg);
        }
        std::vector<std::string> env = program_environment(dir_, scenario);
        std::erase_if(env, [](const std::string& entry) {
            return entry.rfind("NO_COLOR=", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
                   entry.rfind("LC_", 0) == 0 || entry.rfind("TMUX", 0) == 0;
        });
        env.push_back("LANG=C.UTF-8");
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        // Without a pipe the program is the shell's last command, and takes its place.
        return std::make_unique<tmux_window>(
            dir_, then.empty() ? "exec " + command : command + then, env, columns, rows);
    }

    std::string image_;
};

// 19 boards on a window 20 lines high: the block starts at the window's top, and each drawing
// would put a copy of it into the scrollback. After the run each row is there once: the last
// drawing, which the summary pushed up.
TEST_F(Screen, SeveralBoardsAsTallAsTheWindowLeaveOneCopyOfTheirRows) {
    const auto window = start({image_, "--all"}, boards(19), 80, 20);
    ASSERT_EQ(window->wait_for_end(), 0) << window->capture(true);
    const std::string shown = window->capture(true);
    for (int i = 1; i <= 19; ++i) {
        EXPECT_EQ(lines_matching(shown, "^" + serial_of(i) + "  done "), 1u) << serial_of(i) << "\n"
                                                                             << shown;
    }
    EXPECT_EQ(lines_matching(shown, "^" + serial_of(1) + " "), 1u) << shown;
    EXPECT_THAT(shown, HasSubstr("\n19 of 19 boards programmed\n"));
}

TEST_F(Screen, AStationWithMoreSocketsThanTheWindowHasLinesLeavesOneCopyOfItsBlock) {
    const auto window = start({image_, "--watch", "--count", "24"}, boards(24), 80, 20);
    ASSERT_EQ(window->wait_for_end(), 0) << window->capture(true);
    const std::string shown = window->capture(true);
    EXPECT_EQ(lines_matching(shown, "^[0-9]+ programmed, [0-9]+ failed; "), 1u) << shown;
    for (int i = 1; i <= 24; ++i) {
        EXPECT_LE(lines_matching(shown, "^" + std::to_string(i) + " +" + serial_of(i) + " "), 1u)
            << serial_of(i) << "\n"
            << shown;
    }
    EXPECT_THAT(shown, HasSubstr("\n24 programmed, 0 failed\n"));
}

// A station that waits for boards redraws its block for the window as it is made lower,
// taller and narrower, without a board changing.
TEST_F(Screen, AnIdleStationFollowsTheWindowsSize) {
    const auto window = start({image_, "--watch"}, boards(12), 80, 20);
    const std::string waiting = "12 programmed, 0 failed; waiting for boards";
    ASSERT_TRUE(window->wait_for([&](const std::string& s) { return s.find(waiting) != s.npos; }))
        << window->capture();
    // Lower: the counts line stays on top of the rows that fit, the others are counted.
    window->resize(80, 8);
    ASSERT_TRUE(window->wait_for([&](const std::string& s) {
        const std::vector<std::string> lines = lines_of(s);
        return lines.size() >= 7 && lines[0] == waiting && lines[6] == "(7 more sockets)";
    })) << window->capture();
    // Taller and narrower: every socket again, and no row as wide as the window. (What tmux
    // brings back from its scrollback above the block, rewrapped, is no longer the program's.)
    window->resize(40, 24);
    ASSERT_TRUE(window->wait_for([&](const std::string& s) {
        return s.find("\n12 programmed, 0 failed\n") != s.npos &&
               lines_matching(s, "^[0-9]+ +VK[0-9]{6}  done 100%$") == 12 &&
               s.find("more sockets") == s.npos;
    })) << window->capture();
    const std::vector<std::string> lines = lines_of(window->capture());
    const auto block = std::find(lines.begin(), lines.end(), "12 programmed, 0 failed");
    ASSERT_NE(block, lines.end());
    for (auto line = block; line != lines.end(); ++line) {
        EXPECT_LT(line->size(), 40u) << *line;
    }
    window->send_keys("C-c");
    EXPECT_EQ(window->wait_for_end(), 128 + SIGINT) << window->capture(true);
}

// The rows' states and the summary's results in colour on a terminal; none with NO_COLOR, none
// in a pipe; --color wins over both.
TEST_F(Screen, ResultsAreColouredOnATerminalOnly) {
    const std::string scenario =
        R"({"devices": [)" + device(BOARD, "VK000001") + ", " +
        device(BOARD, "VK000002", R"(, "board": {"boots": [{"id": "0x1"}]})") + ", " +
        device(BOARD, "VK000003") + "]}";
    struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string then;
        bool colours;
    } const cases[] = {
        {"a terminal", {}, {}, "", true},
        {"NO_COLOR", {}, {"NO_COLOR=1"}, "", false},
        {"an empty NO_COLOR", {}, {"NO_COLOR="}, "", true},
        {"a pipe", {}, {}, " 2>&1 | cat", false},
        {"--color never", {"--color", "never"}, {}, "", false},
        {"--color always in a pipe", {"--color=always"}, {}, " 2>&1 | cat", true},
        {"--color auto over NO_COLOR", {"--color", "auto"}, {"NO_COLOR=1"}, "", true},
    };
    // Each case in a window and a folder of its own, all at once.
    std::vector<std::unique_ptr<tmux_window>> windows;
    const std::filesystem::path dir = dir_;
    for (const auto& c : cases) {
        dir_ = dir / std::to_string(windows.size());
        std::filesystem::create_directories(dir_);
        const std::string image = make_image(100000);
        std::vector<std::string> args = {image, "--all"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        windows.push_back(start(args, scenario, 100, 30, c.env, c.then));
    }
    dir_ = dir;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& c = cases[i];
        const tmux_window& window = *windows[i];
        SCOPED_TRACE(c.what);
        // A pipe ends with the status of its last command.
        ASSERT_EQ(window.wait_for_end(), c.then.empty() ? os_status(-101) : 0)
            << window.capture(true);
        const std::string shown = window.capture(true, true);
        EXPECT_EQ(coloured(shown), c.colours) << shown;
        if (c.colours) {
            EXPECT_THAT(shown, HasSubstr("[VK000001] \x1b[32mprogrammed"));
            EXPECT_THAT(shown, HasSubstr("[VK000002] \x1b[31mfailed"));
        }
        if (c.colours && c.then.empty()) {
            EXPECT_THAT(shown, HasSubstr("VK000001  \x1b[32mdone"));
            EXPECT_THAT(shown, HasSubstr("VK000002  \x1b[31mfailed (status -101)"));
        }
    }
}

// Redirected streams, on every build: no colour code unless --color always asks for one, and
// then only in the forms of several boards and the station; the single run and JSON never.
class RedirectedColours : public ProgrammerRun {
protected:
    void SetUp() override {
        ProgrammerRun::SetUp();
        image_ = make_image(5002);
    }

    std::string image_;
};

TEST_F(RedirectedColours, OnlyWhenAskedForAndNeverInTheSingleRunOrJson) {
    const std::string two = R"({"devices": [)" + device(BOARD, "VK000001") + ", " +
                            device(BOARD, "VK000002", R"(, "board": {"boots": [{"id": "0x1"}]})") +
                            "]}";
    const std::string station =
        R"({"devices": [)" + device(BOARD, "VK000001", R"(, "present": [[0, null]])") + "]}";
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string scenario;
        bool colours;
    } const cases[] = {
        {"several boards", {"--all"}, two, false},
        {"several boards, always", {"--all", "--color", "always"}, two, true},
        {"a station", {"--watch", "--count", "1"}, station, false},
        {"a station, always", {"--watch", "--count", "1", "--color=always"}, station, true},
        {"JSON, always", {"--all", "--json", "--color", "always"}, two, false},
        {"a single run, always", {"--color", "always"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {image_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run(args, c.scenario);
        EXPECT_EQ(coloured(r.out), c.colours) << r.out;
        EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.colours) << r.out;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no warning to colour: " << r.err;
    }
    const run_result single = run({image_, "--color", "always"});
    EXPECT_EQ(single.status, 0);
    EXPECT_EQ(single.out, expected_success_out(image_, 5002)) << "byte for byte";
}

}  // namespace
