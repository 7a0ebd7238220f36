// The end-to-end runner: spawns the program with the simulation's environment and collects
// its output, exit status, trace and flash contents.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare environ; child_environment() walks it up to its null
// end.
extern char** environ;

namespace {

// These three flags are set in main() before the tests start and are read from then on, so one
// process tests one target with one library flavour.
bool windows_target = false;
bool timeout_flavour = false;
bool alone = false;
constexpr auto RUN_LIMIT = std::chrono::seconds(120);

// A file that does not exist gives an empty string and no failure. run_once() relies on this when
// a run ends before it has left a trace or flash file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string without_crlf(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return that stands directly before a line feed and keeps the others,
        // which redraw the progress line. "\r\r\n" becomes "\r\n", so a redraw just before a line
        // end survives.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

// The timeout flavour changes the simulated library's folder and leaves the test libraries as they
// are. The kinds that have no single folder give an empty path; windows_libraries() puts the
// WinUSB kinds together from the folders named here.
std::filesystem::path library_folder(library lib) {
    const std::filesystem::path build = windows_target ? E2E_WINDOWS_LIBS : E2E_LINUX_LIBS;
    switch (lib) {
        case library::simulated:
            return build / (timeout_flavour ? "sim_timeout" : "sim");
        case library::missing_symbol:
            return build / "test_libs" / "missing_symbol";
        case library::lists_nothing:
            return build / "test_libs" / "lists_nothing";
        case library::without_unused_calls:
            return build / "test_libs" / "without_unused_calls";
        case library::none:
        case library::winusb_simulated:
        case library::lists_nothing_then_winusb_simulated:
        case library::simulated_then_winusb_lists_nothing:
            break;
    }
    return {};
}

// The libraries beside the Windows build: each one's folder and its name there.
std::vector<std::pair<std::filesystem::path, std::string>> windows_libraries(library lib) {
    switch (lib) {
        case library::none:
            return {};
        case library::winusb_simulated:
            return {{library_folder(library::simulated), "FTD3XXWU.dll"}};
        case library::lists_nothing_then_winusb_simulated:
            return {{library_folder(library::lists_nothing), "FTD3XX.dll"},
                    {library_folder(library::simulated), "FTD3XXWU.dll"}};
        case library::simulated_then_winusb_lists_nothing:
            return {{library_folder(library::simulated), "FTD3XX.dll"},
                    {library_folder(library::lists_nothing), "FTD3XXWU.dll"}};
        default:
            return {{library_folder(lib), "FTD3XX.dll"}};
    }
}

// Starts from the test's own environment without the simulation, loader and wine variables, so
// settings of the calling shell cannot reach the program or stand beside the values added below.
// It also writes scenario.json into dir. An empty scenario sets no BOARD_SIM_SCENARIO, so a file
// left by an earlier run in the same folder is not named to the child.
std::vector<std::string> child_environment(const std::filesystem::path& dir,
                                           const std::string& scenario, library lib,
                                           const std::string& flash_name) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("BOARD_SIM_", 0) != 0 && text.rfind("LD_LIBRARY_PATH=", 0) != 0 &&
            text.rfind("WINE", 0) != 0) {
            env.push_back(text);
        }
    }
    env.push_back("BOARD_SIM_TRACE=" + (dir / "trace.txt").string());
    env.push_back("BOARD_SIM_FLASH=" + (dir / flash_name).string());
    if (!scenario.empty()) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child starts.
        std::ofstream(dir / "scenario.json") << scenario;
        env.push_back("BOARD_SIM_SCENARIO=" + (dir / "scenario.json").string());
    }
    if (windows_target) {
        env.push_back(std::string("WINEPREFIX=") + E2E_WINE_PREFIX);
        // Wine's debug messages would land in the error stream that the tests compare. The
        // overrides on the next line turn off mscoree and mshtml, which keeps wine from offering
        // to install Mono and Gecko.
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    } else {
        // An empty folder when no library is wanted: the loader must then find none.
        env.push_back("LD_LIBRARY_PATH=" +
                      (lib == library::none ? dir : library_folder(lib)).string());
    }
    return env;
}

// The Windows build runs from a folder of its own, with the chosen library beside it, since the
// program loads its library only from its own folder or the system's.
std::filesystem::path stage_windows_program(const std::filesystem::path& dir, library lib) {
    const std::filesystem::path app = dir / "app";
    std::filesystem::create_directories(app);
    std::filesystem::copy_file(std::filesystem::path(E2E_WINDOWS_LIBS) / "programmer.exe",
                               app / "programmer.exe");
    for (const auto& [folder, name] : windows_libraries(lib)) {
        // The source is called FTD3XX.dll in each folder; the copy's name decides which library
        // the program takes it for. copy_file() fails if the target exists, so program_command()
        // removes the old app folder first.
        std::filesystem::copy_file(folder / "FTD3XX.dll", app / name);
    }
    return app / "programmer.exe";
}

// Asks every 5 ms whether the child has ended. A normal end gives its exit status, 0 to 255. An
// end by signal gives 1000 plus the signal's number, such as 1011 for signal 11, so a crash cannot
// pass for an exit status. After RUN_LIMIT the child is killed, the test fails and the result is
// -1.
int wait_with_limit(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child, so no zombie process stays behind.
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the program did not end within " << RUN_LIMIT.count() << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Whether wine itself failed rather than the program: a wine program whose server goes away (one
// ending or killed as the program started) ends with status 1, having written nothing but, at
// most, wine's own complaint ("wine client error:..."). The program never ends with 1 itself.
bool wine_failed(const run_result& r) {
    if (!windows_target || r.status != 1) {
        return false;
    }
    // A run that wrote nothing has no lines to look at and counts as wine's failure. A single line
    // that begins otherwise shows that the program itself got to write.
    for (const std::string& line : lines_of(r.out + r.err)) {
        if (line.rfind("wine", 0) != 0) {
            return false;
        }
    }
    return true;
}

// A terminal wide enough that no line of the program wraps; its other end is named `slave`.
int open_terminal(std::string& slave) {
    // O_NOCTTY keeps this from becoming the test's own controlling terminal, and O_CLOEXEC closes
    // this end in the child at exec. The other end can be opened after grantpt() and unlockpt()
    // have succeeded.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no terminal for the run";
        return -1;
    }
    slave = ptsname(master);
    winsize size{};
    size.ws_row = 50;
    // A progress line takes 12 + 62 + 1 + 5 = 80 columns, which would just fill a common 80-column
    // terminal.
    size.ws_col = 250;
    ioctl(master, TIOCSWINSZ, &size);
    return master;
}

// Reads what the terminal shows until the child has ended and nothing more arrives; a full
// terminal would otherwise stop the program.
std::string read_terminal(int master, pid_t child, int& status) {
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    bool ended = false;
    for (;;) {
        pollfd wait_for{master, POLLIN, 0};
        char buffer[4096];
        // Waits at most 5 ms for output, so the loop also gets round to checking on the child.
        // While data arrives, the continue below goes straight back to reading.
        if (poll(&wait_for, 1, 5) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                shown.append(buffer, static_cast<size_t>(n));
                continue;
            }
        }
        // Reached when nothing could be read in this pass. The child's end is noticed further down
        // and acted on one pass later, so text written just before it ended is still read.
        if (ended) {
            return shown;
        }
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended && std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the program did not end within " << RUN_LIMIT.count() << " s";
            return shown;
        }
    }
}

// The text without the terminal's control sequences and with its line ends as "\n", carriage
// returns that redraw a line kept.
std::string terminal_text(const std::string& shown) {
    // Walks the text once, leaving out escape sequences and tidying line ends.
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '[') {
            // Skips to the sequence's final byte, 0x40 to 0x7E, and the outer loop steps past it.
            // In "\x1b[2Jok" the skip stops at "J" and "ok" remains.
            i += 2;
            while (i < shown.size() && (shown[i] < 0x40 || shown[i] > 0x7E)) {
                ++i;
            }
        } else if (shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == ']') {
            // This kind of sequence, used for window titles, runs up to the BEL character.
            while (i < shown.size() && shown[i] != '\a') {
                ++i;
            }
        } else if (shown[i] == '\n') {
            // A terminal turns "\n" into "\r\n", and a program that writes "\r\n" itself yields
            // "\r\r\n", so each carriage return in front of the line feed goes. That includes one
            // that ended a progress redraw.
            while (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            text += '\n';
        } else {
            text += shown[i];
        }
    }
    return text;
}

}  // namespace

// 5002 bytes make (5002 + 3) / 4 = 1251 words, hence 5004. Both figures in the line about written
// bytes are the rounded one.
const std::vector<std::string> PROGRAMMED_5002 = {
    "Rebooting board into bootloader mode.",
    "Bootloader loaded, version: 3",
    "Starting programming",
    "Programmed size: 5004",
    "Progress: 80%",
    "Progress: 100%",
    "5004 bytes were written. Original file size was 5004 bytes",
    "Waiting for programmer to finish",
    "Programming done",
    "Rebooting into working image",
};

const char* const BOARD = "Vornelikon FT600 USB board";

// The parts are pasted in without escaping, so description and serial must already be valid inside
// a JSON string. The extra text has to begin with a comma: with ', "usb": 3' the object ends in
// "serial": "VK0001", "usb": 3}.
std::string device(const std::string& description, const std::string& serial,
                   const std::string& extra) {
    return R"({"description": ")" + description + R"(", "serial": ")" + serial + "\"" + extra + "}";
}

// Builds the null-ended array that exec expects. The pointers lead into the given strings, which
// must outlive the result and stay unchanged while it is in use.
std::vector<char*> exec_pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

std::string sha256_of_file(const std::string& path) {
    // The path goes to the shell between single quotes, so it must not hold one itself.
    const std::string command = "sha256sum '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "sha256sum cannot be run";
        return {};
    }
    // One byte more than the 64 hex digits; it stays zero and ends the string. sha256sum prints
    // the digest before the file name, so 64 characters are enough, and a file it cannot read
    // gives fewer.
    char digest[65] = {};
    const size_t got = std::fread(digest, 1, 64, pipe);
    pclose(pipe);
    EXPECT_EQ(got, 64u) << "sha256sum gave no digest for " << path;
    return digest;
}

std::string read_whole_file(const std::filesystem::path& path) {
    return read_file(path);
}

std::vector<std::string> program_environment(const std::filesystem::path& dir,
                                             const std::string& scenario) {
    return child_environment(dir, scenario, library::simulated, "flash.bin");
}

std::string unix_line_ends(std::string text) {
    return without_crlf(std::move(text));
}

// The first string is what execvpe() starts. The Linux build runs where it was built; the Windows
// build is staged afresh on each call, which needs the old app folder gone.
std::vector<std::string> program_command(const std::filesystem::path& dir, library lib) {
    std::filesystem::remove_all(dir / "app");
    if (windows_target) {
        return {"wine", stage_windows_program(dir, lib).string()};
    }
    return {E2E_LINUX_PROGRAMMER};
}

bool testing_windows() {
    return windows_target;
}

bool running_alone() {
    return alone;
}

// Uses the same prefix and settings as child_environment(), so it ends the very session the runs
// belong to. True means that wineboot could be started and ended with 0.
bool end_wine_session() {
    const std::string command = std::string("WINEPREFIX='") + E2E_WINE_PREFIX +
                                "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -e";
    return std::system(command.c_str()) == 0;
}

bool testing_timeout_flavour() {
    return timeout_flavour;
}

// Bit 0x80 of a USB endpoint address marks the direction towards the host. Pipe 0x82 therefore
// gives 100 and pipe 0x02 gives 1000.
uint32_t pipe_timeout_ms(uint8_t pipe) {
    if (!timeout_flavour) {
        return 0;
    }
    return (pipe & 0x80) != 0 ? 100 : 1000;
}

// The system passes on the low eight bits of an exit status: -1 arrives as 255, -2 as 254 and -100
// as 156.
int os_status(int status) {
    return status & 0xFF;
}

// The same full block in two encodings: one byte in the Windows build's output, three bytes of
// UTF-8 in the Linux build's.
std::string bar_cell() {
    return windows_target ? "\xDB" : "\xE2\x96\x88";
}

// Spells out one redraw of the bar for counts in words, with both divisions rounding down. For
// 1024 of 1251 words that is 63488 / 1251 = 50 cells, 12 spaces and 102400 / 1251 = 81 percent.
// The total must not be 0, and sent must not exceed it, since the width of the padding is
// unsigned.
std::string expected_progress(uint32_t sent, uint32_t total) {
    const uint32_t cells = sent * 62 / total;
    EXPECT_LE(cells, 62u) << "an overrun line is spelt out by its test";
    std::string line = "Progress:  |";
    for (uint32_t i = 0; i < cells; ++i) {
        line += bar_cell();
    }
    line += std::string(62 - cells, ' ') + "|";
    char percent[16];
    std::snprintf(percent, sizeof percent, " %3u%%\r", sent * 100 / total);
    return line + percent;
}

// Looks the line number up in the source at run time, so expected messages follow when lines move.
// Occurrences count from 1, by lines and not by matches within a line. If there are too few, the
// test fails and gets 0.
int source_line_of(const std::string& code, int occurrence) {
    std::ifstream in(E2E_PROGRAMMER_SOURCE);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // The count goes down on matching lines alone, because && skips the decrement on the
        // others. With occurrence 2, the first match leaves 1 and the second reaches 0.
        if (line.find(code) != std::string::npos && --occurrence == 0) {
            return number;
        }
    }
    ADD_FAILURE() << "no line holds " << code;
    return 0;
}

// The code text must pick out the source line whose number the message carries. The status is
// printed in hexadecimal without padding, so 32 appears as 0x20.
std::string status_check(const std::string& code, uint32_t status, int occurrence) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", status);
    return "software/programmer/programmer.cpp:" +
           std::to_string(source_line_of(code, occurrence)) + ":main(): status(0x" + hex +
           ") \t!= FT_OK\n";
}

std::string register_error(const std::string& code, int occurrence) {
    return "software/programmer/programmer.cpp:" +
           std::to_string(source_line_of(code, occurrence)) +
           ":main(): Error accessing \tregister\n Please retry, as this might be a sporadic "
           "issue.\n     If retrying two or three times does not work, please contact " +
           std::string(E2E_SUPPORT_EMAIL);
}

// Reads one call or event per line: time, name, words, then "->" and a status. A line such as "12
// FT_Create serial=VK0001 -> 2" gives the name FT_Create, the field serial with VK0001, and status
// 2. Words without "=" are kept in rest alone, and whatever follows the status is dropped.
std::vector<trace_line> parse_trace(const std::string& trace) {
    std::vector<trace_line> lines;
    std::istringstream in(trace);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        trace_line line;
        words >> line.t_us >> line.name;
        // These events have a two-word name; without this step the second word would end up in
        // rest.
        if (line.name == "board" || line.name == "device") {
            std::string event;
            words >> event;
            line.name += " " + event;
        }
        std::string word;
        while (words >> word) {
            if (word == "->") {
                words >> line.status;
                break;
            }
            line.rest += (line.rest.empty() ? "" : " ") + word;
            const auto equals = word.find('=');
            if (equals != std::string::npos) {
                // Splits at the first "=", so a value may contain further ones. A repeated key
                // keeps its last value.
                line.fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// Board and device events are passed over, so the result is the last library call even when events
// follow it. It is empty if there was no call.
std::string last_call(const std::string& trace) {
    std::string last;
    for (const trace_line& line : parse_trace(trace)) {
        if (line.name.rfind("FT_", 0) == 0) {
            last = line.name;
        }
    }
    return last;
}

// A line feed at the very end adds no empty line, while empty lines in between are kept. Carriage
// returns stay, so the redraws of a progress bar form one long line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> board_lines(const std::string& text, const std::string& serial) {
    // The brackets belong to the comparison, so serial A1 does not pick up the lines of A10.
    const std::string tag = "[" + serial + "] ";
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(tag, 0) == 0) {
            lines.push_back(line.substr(tag.size()));
        }
    }
    return lines;
}

void ProgrammerRun::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would make the path point into
    // folders that do not exist.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // Made by mkdtemp, not named by the process id: other developers' runs share the folder for
    // temporary files, from processes whose ids may be ours.
    std::string made = (std::filesystem::temp_directory_path() /
                        ("programmer_e2e_" + std::string(windows_target ? "windows_" : "linux_") +
                         name + "_XXXXXX"))
                           .string();
    // mkdtemp() replaces the six X characters in place, so the string must be writable and holds
    // the real name afterwards.
    ASSERT_NE(mkdtemp(made.data()), nullptr) << made << ": " << std::strerror(errno);
    dir_ = made;
}

void ProgrammerRun::TearDown() {
    // A failed test keeps its folder, with the scenario, trace, output and flash files, for a look
    // afterwards.
    if (!HasFailure()) {
        std::filesystem::remove_all(dir_);
    }
}

std::string ProgrammerRun::image_bytes(uint64_t size) const {
    std::string bytes(size, '\0');
    for (uint64_t i = 0; i < size; ++i) {
        // A fixed pattern, so expected flash contents can be computed again. The first term
        // repeats every 256 bytes, and i / 4096 shifts the values by one from block to block: byte
        // 0 is 7 and byte 4096 is 8. Data written one 4096-byte block off therefore shows in a
        // comparison.
        bytes[i] = static_cast<char>((i * 131 + i / 4096 + 7) & 0xFF);
    }
    return bytes;
}

std::string ProgrammerRun::make_image(uint64_t size, const std::string& name) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << image_bytes(size);
    return path.string();
}

// Fits runs with flash_per_board_ set, whose flash files are named flash_%s.bin with the serial in
// place of %s. A board without such a file gives an empty string.
std::string ProgrammerRun::flash_of(const std::string& serial) const {
    return read_file(dir_ / ("flash_" + serial + ".bin"));
}

std::string ProgrammerRun::program_as_invoked() const {
    if (!windows_target) {
        return E2E_LINUX_PROGRAMMER;
    }
    // Wine shows the root folder as drive Z:, so /tmp/x becomes Z:\tmp\x. The path must match the
    // one that stage_windows_program() builds.
    std::string path = "Z:" + (dir_ / "app" / "programmer.exe").string();
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

run_result ProgrammerRun::run(const std::vector<std::string>& args, const std::string& scenario,
                              library lib) {
    return run_with(args, scenario, lib, false);
}

run_result ProgrammerRun::run_on_terminal(const std::vector<std::string>& args,
                                          const std::string& scenario) {
    return run_with(args, scenario, library::simulated, true);
}

// Starts the program a second time at most, and only when wine_failed() puts the blame on wine.
// The second result stands whatever it is; run_once() clears the trace and flash first, so nothing
// of the first attempt is mixed in.
run_result ProgrammerRun::run_with(const std::vector<std::string>& args,
                                   const std::string& scenario, library lib, bool terminal) {
    run_result result = run_once(args, scenario, lib, terminal);
    if (wine_failed(result)) {
        std::fprintf(stderr,
                     "[harness] wine ended with status 1 before the program wrote anything, as it "
                     "does when it loses its server: starting the program once more\n");
        result = run_once(args, scenario, lib, terminal);
    }
    return result;
}

// One complete run: clears the results of the last one, prepares command and environment, forks,
// and then gathers output, status, trace and flash from the test's folder. Both ways of running
// share this path. Without a terminal, the output goes to files that are read after the child has
// ended; with one, it has to be read while the child runs.
run_result ProgrammerRun::run_once(const std::vector<std::string>& args,
                                   const std::string& scenario, library lib, bool terminal) {
    std::filesystem::remove(dir_ / "trace.txt");
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        // Matches flash.bin as well as the files per board, so what a run leaves in the flash
        // cannot be confused with an earlier run's.
        if (entry.path().filename().string().rfind("flash", 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
    std::vector<std::string> argv = program_command(dir_, lib);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env =
        child_environment(dir_, scenario, lib, flash_per_board_ ? "flash_%s.bin" : "flash.bin");
    if (terminal) {
        // A user's terminal speaks UTF-8 whatever the test's environment says.
        std::erase_if(env, [](const std::string& entry) {
            return entry.rfind("LANG=", 0) == 0 || entry.rfind("LC_", 0) == 0;
        });
        // LC_ALL and LC_CTYPE take precedence over LANG, so this setting counts because they were
        // removed first.
        env.push_back("LANG=C.UTF-8");
    }
    // Taken after the last change to both lists, since adding a string can move the others and
    // leave the pointers dangling.
    std::vector<char*> argv_pointers = exec_pointers(argv);
    std::vector<char*> env_pointers = exec_pointers(env);
    const std::string out_path = (dir_ / "stdout.txt").string();
    const std::string err_path = (dir_ / "stderr.txt").string();
    const std::string dir = dir_.string();
    std::string slave;
    const int master = terminal ? open_terminal(slave) : -1;
    if (terminal && master < 0) {
        return {};
    }

    // Writes out what the test's own streams still hold, so that the child does not inherit a copy
    // of unwritten text.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // On a terminal all three streams share it, and it becomes the session's own.
        if (terminal) {
            // Must come before the open below: on Linux, a session leader without a controlling
            // terminal gets the first terminal it opens.
            setsid();
        }
        const int in = terminal ? open(slave.c_str(), O_RDWR) : open("/dev/null", O_RDONLY);
        const int out = terminal ? in : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = terminal ? in : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0 || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            // _exit() skips the exit handlers and stream buffers copied from the test process. 127
            // is the shell's status for a command that cannot be run.
            _exit(127);
        }
        // Searches PATH, which finds "wine", and comes back only if the start failed.
        execvpe(argv_pointers[0], argv_pointers.data(), env_pointers.data());
        _exit(127);
    }
    run_result result;
    if (terminal) {
        int status = 0;
        // Both output streams arrive here mixed, so err stays empty for a run on a terminal.
        result.out = terminal_text(read_terminal(master, child, status));
        close(master);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    } else {
        result.status = wait_with_limit(child);
        result.out = read_file(out_path);
        result.err = read_file(err_path);
    }
    if (windows_target) {
        result.out = without_crlf(result.out);
        result.err = without_crlf(result.err);
    }
    result.trace = read_file(dir_ / "trace.txt");
    // With flash_per_board_ set, the contents are in the files that flash_of() reads instead.
    result.flash = read_file(dir_ / "flash.bin");
    return result;
}

// The full output of a run that succeeds, for a size of at least 1, because expected_progress()
// divides by the number of words.
std::string ProgrammerRun::expected_success_out(const std::string& image_path,
                                                uint64_t size) const {
    const auto words = static_cast<uint32_t>((size + 3) / 4);
    const std::string bytes = std::to_string(words * 4);
    std::string out =
        "Reading file " + image_path + "\nPreparing to program " + bytes +
        " bytes\nRebooting board into bootloader mode.\nBootloader loaded, version: 3\n"
        "Starting programming\nProgrammed size: " +
        bytes + "\n";
    // One redraw comes before each block of 1024 words and a last one at the end. 5002 bytes are
    // 1251 words, so the bar is drawn at 0, 1024 and 1251. For exactly 1024 words the loop stops
    // after 0, and the full bar appears once.
    for (uint32_t sent = 0; sent < words; sent += 1024) {
        out += expected_progress(sent, words);
    }
    out += expected_progress(words, words) + "\n";
    out += bytes + " bytes were written. Original file size was " + bytes + " bytes\n";
    out += "Waiting for programmer to finish\nProgramming done\nRebooting into working image\n";
    return out;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest() has already taken its own flags out of argv. Arguments that match none of
    // these three are ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--target=windows") == 0) {
            windows_target = true;
        }
        if (std::strcmp(argv[i], "--library=timeout") == 0) {
            timeout_flavour = true;
        }
        if (std::strcmp(argv[i], "--alone") == 0) {
            alone = true;
        }
    }
    return RUN_ALL_TESTS();
}
