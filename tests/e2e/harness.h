// Runs the real programmer as a user would, natively or as the Windows build under wine, against
// the simulated board, and hands back everything a user or a script could see.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The bridge library a run finds. The last three stage two flavours beside the Windows build: the
// simulated library as the WinUSB flavour, alone or after a first flavour that lists nothing, or
// as the first flavour with a WinUSB flavour that lists nothing.
enum class library {
    simulated,
    none,
    missing_symbol,
    lists_nothing,
    without_unused_calls,
    winusb_simulated,
    lists_nothing_then_winusb_simulated,
    simulated_then_winusb_lists_nothing,
};

struct run_result {
    std::string out;    // standard output, line ends normalised to "\n"
    std::string err;    // standard error, likewise
    int status = -1;    // as the operating system reports it: 0 to 255
    std::string trace;  // the simulation's record of calls and board events
    std::string flash;  // the bytes the board took on its data pipe
};

// One line of the simulation's trace: "<t> <name> <key=value ...> [-> <status>]".
struct trace_line {
    int64_t t_us = 0;
    std::string name;  // "FT_WritePipe", "notify", or "board <event>"
    std::map<std::string, std::string> fields;
    std::string rest;  // what follows the name, for board events with free text
    int64_t status = -1;
};

std::vector<trace_line> parse_trace(const std::string& trace);

// The name of the last bridge call in the trace.
std::string last_call(const std::string& trace);

// The text's lines, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// The lines of one board, without their tag "[serial] ", in the order it wrote them.
std::vector<std::string> board_lines(const std::string& text, const std::string& serial);

// Whether this run of the suite drives the Windows build.
bool testing_windows();

// Whether this run of the suite runs alone, so that a test may end the whole wine session.
bool running_alone();

// Ends the session of the wine prefix as a log-off ends a Windows session: every program in it is
// told, and then ended. False when wineboot failed.
bool end_wine_session();

// Whether library::simulated is the Linux flavour whose pipe calls take a time-out.
bool testing_timeout_flavour();

// The time-out that the program gives `pipe` in the flavour under test, 0 for none.
uint32_t pipe_timeout_ms(uint8_t pipe);

// The status a shell sees for the program's return value.
int os_status(int status);

// The bar cell as the build under test draws it.
std::string bar_cell();

// One drawing of the progress line for counts up to the total.
std::string expected_progress(uint32_t sent, uint32_t total);

// The number of the line of the program's main module that holds `code` (its nth occurrence).
int source_line_of(const std::string& code, int occurrence = 1);

// The status-check message of the check on the line that holds `code`.
std::string status_check(const std::string& code, uint32_t status, int occurrence = 1);

// The register-access message of the check on the line that holds `code`.
std::string register_error(const std::string& code, int occurrence = 1);

// The lines a board that took a 5002-byte image writes on standard output, up to its restart.
extern const std::vector<std::string> PROGRAMMED_5002;

// The board's description, and one entry of a scenario's device list.
extern const char* const BOARD;
std::string device(const std::string& description, const std::string& serial,
                   const std::string& extra = "");

// Pointers to the strings, null-terminated, as exec takes them.
std::vector<char*> exec_pointers(std::vector<std::string>& strings);

// The SHA-256 of a file in lowercase hex, as the system's sha256sum computes it.
std::string sha256_of_file(const std::string& path);

// What the runner reads back and hands to the program, for tests that start it themselves.
std::string read_whole_file(const std::filesystem::path& path);
std::vector<std::string> program_environment(const std::filesystem::path& dir,
                                             const std::string& scenario);
// Windows line ends as the runner hands them back: "\r\n" becomes "\n".
std::string unix_line_ends(std::string text);
// The command that starts the build under test with library `lib`, staged in `dir`.
std::vector<std::string> program_command(const std::filesystem::path& dir,
                                         library lib = library::simulated);

class ProgrammerRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes an image of `size` bytes with a recognisable pattern; returns its path.
    std::string make_image(uint64_t size, const std::string& name = "image.bin");
    std::string image_bytes(uint64_t size) const;

    // Runs the program with these arguments (the program's own path comes first by itself).
    run_result run(const std::vector<std::string>& args, const std::string& scenario = "",
                   library lib = library::simulated);

    // What the board with this serial number took on its data pipe, with flash_per_board_ set.
    std::string flash_of(const std::string& serial) const;

    // As run, with all three standard streams on a terminal of their own (a console under wine),
    // as a user at a prompt sees them: `out` is the text the terminal showed, both streams in
    // one, its control sequences left out and its line ends "\n".
    run_result run_on_terminal(const std::vector<std::string>& args,
                               const std::string& scenario = "");

    // The program's path as it prints itself in the usage line.
    std::string program_as_invoked() const;

    // The whole standard output of a complete run with the default bootloader, its progress
    // drawings included.
    std::string expected_success_out(const std::string& image_path, uint64_t size) const;

    std::filesystem::path dir_;
    // Each board writes a flash file of its own, named by its serial number.
    bool flash_per_board_ = false;

private:
    // Runs the program, and once more when wine failed to run it.
    run_result run_with(const std::vector<std::string>& args, const std::string& scenario,
                        library lib, bool terminal);
    run_result run_once(const std::vector<std::string>& args, const std::string& scenario,
                        library lib, bool terminal);
};
