// Commands for the tests of what runs through the system's shell, in the shell of each platform,
// and a helper process that says its process id and waits: a command that hangs, and a child
// whose end a test can wait for.
#pragma once

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// The helper is the test binary run with HELPER_MODE set to one of these. The first says its
// process id in a line "helper PID", and in the file that HELPER_ID_FILE names when it is set,
// then waits for a minute; the second waits until that file exists; the third says it is not
// the shell.
inline constexpr char HELPER_MODE[] = "PROGRAMMER_TEST_HELPER";
inline constexpr char SAY_ID_AND_WAIT[] = "say-id-and-wait";
inline constexpr char WAIT_FOR_ID_FILE[] = "wait-for-id-file";
// Says NOT_THE_SHELL_LINE and ends: the test binary posing as a shell that must not be run.
inline constexpr char SAY_NOT_THE_SHELL[] = "say-not-the-shell";
inline constexpr char NOT_THE_SHELL_LINE[] = "not the system's shell";
inline constexpr char HELPER_LINE[] = "helper ";
inline constexpr char HELPER_ID_FILE[] = "HELPER_ID_FILE";

// The tests' own binary, which holds the helper.
inline std::string test_binary() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::u8string text = std::filesystem::path(std::wstring(path, length)).u8string();
#else
    const std::u8string text = std::filesystem::read_symlink("/proc/self/exe").u8string();
#endif
    return std::string(text.begin(), text.end());
}

// Runs the helper in `mode`, in the shell of the platform; `start` comes before the program's
// name (cmd's "start /b").
inline std::string helper_run(const std::string& mode,
                              [[maybe_unused]] const std::string& start = "") {
    const std::string program = "\"" + test_binary() + "\"";
#ifdef _WIN32
    return "set \"" + std::string(HELPER_MODE) + "=" + mode + "\"& " + start + program;
#else
    return std::string(HELPER_MODE) + "=" + mode + " " + program;
#endif
}

// Runs the helper, which waits for a minute, then `after`, so that the shell stays as the
// helper's parent.
inline std::string helper_command(const std::string& after = "echo after") {
#ifdef _WIN32
    return helper_run(SAY_ID_AND_WAIT) + " & " + after;
#else
    return helper_run(SAY_ID_AND_WAIT) + "; " + after;
#endif
}

// A command per platform: `posix` for /bin/sh, `windows` for cmd.exe.
inline std::string for_shell([[maybe_unused]] const std::string& posix,
                             [[maybe_unused]] const std::string& windows) {
#ifdef _WIN32
    return windows;
#else
    return posix;
#endif
}
