// The helper process that the tests of shell commands start: the test binary itself, run with
// PROGRAMMER_TEST_HELPER set, does what it names before any test is even listed, and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "scratch_folder.h"
#include "test_commands.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

long own_id() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

// Says its id, on standard output and, whole, in the file that HELPER_ID_FILE names, and waits
// for a minute.
void say_id_and_wait() {
    std::printf("%s%ld\n", HELPER_LINE, own_id());
    std::fflush(stdout);
    if (const char* file = std::getenv(HELPER_ID_FILE)) {
        const std::filesystem::path whole = path_of_utf8(file);
        std::filesystem::path part = whole;
        part += ".part";
        std::ofstream(part) << own_id() << "\n";
        std::filesystem::rename(part, whole);
    }
    std::this_thread::sleep_for(60s);
}

// Waits until the file that HELPER_ID_FILE names exists, for a minute at most.
void wait_for_id_file() {
    const char* file = std::getenv(HELPER_ID_FILE);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (file != nullptr && !std::filesystem::exists(path_of_utf8(file)) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
}

[[maybe_unused]] const bool helped = [] {
    const char* mode = std::getenv(HELPER_MODE);
    if (mode == nullptr) {
        return false;
    }
    if (std::string(mode) == SAY_ID_AND_WAIT) {
        say_id_and_wait();
    } else if (std::string(mode) == WAIT_FOR_ID_FILE) {
        wait_for_id_file();
    } else if (std::string(mode) == SAY_NOT_THE_SHELL) {
        std::printf("%s\n", NOT_THE_SHELL_LINE);
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

}  // namespace
