// A real tmux window that runs the program, for what only a real terminal shows: its scrollback,
// its resizes and its colours. Each window has a tmux server of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Whether tmux can be run here; the tests that need it skip without it.
bool tmux_found();

class tmux_window {
public:
    // Runs `command` (a shell command line) in `dir`, with exactly the environment `env`, in a
    // window `columns` wide and `rows` high, without tmux's status line. The window stays once the
    // command has ended; its status is kept in `dir`.
    tmux_window(const std::filesystem::path& dir, const std::string& command,
                const std::vector<std::string>& env, int columns, int rows);
    ~tmux_window();
    tmux_window(const tmux_window&) = delete;
    tmux_window& operator=(const tmux_window&) = delete;

    // What the window shows; with `history`, the scrollback before it; with `escapes`, the SGR
    // codes of its colours.
    std::string capture(bool history = false, bool escapes = false) const;

    // Waits until `shown` holds for the window's text (with its colour codes when `escapes`);
    // false after `limit`.
    bool wait_for(const std::function<bool(const std::string&)>& shown, bool escapes = false,
                  std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    void resize(int columns, int rows) const;

    // Types `keys` as tmux's send-keys names them: "C-c".
    void send_keys(const std::string& keys) const;

    // Waits for the command's end: its status as a shell tells it (128 and the signal's number
    // when a signal ended it), or -1 after `limit`.
    int wait_for_end(std::chrono::milliseconds limit = std::chrono::seconds(120)) const;

private:
    std::string tmux(const std::string& arguments) const;

    std::string server_;
    std::filesystem::path status_file_;
};

// `text` quoted for the shell.
std::string shell_quoted(const std::string& text);
