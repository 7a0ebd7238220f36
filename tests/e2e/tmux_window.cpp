// Drives tmux through its command line, one server per window.
#include "tmux_window.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

namespace {

constexpr std::chrono::milliseconds POLL{20};

// Runs a shell command and returns what it wrote on standard output.
std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    std::array<char, 4096> buffer;
    size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        text.append(buffer.data(), read);
    }
    pclose(pipe);
    return text;
}

}  // namespace

bool tmux_found() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

tmux_window::tmux_window(const std::filesystem::path& dir, const std::string& command,
                         const std::vector<std::string>& env, int columns, int rows) {
    static std::atomic<int> windows{0};
    // The folder is the test's own, made unique: other developers' servers share tmux's socket
    // folder, from processes whose ids may be ours.
    server_ = "programmer_e2e_" + std::to_string(std::hash<std::string>{}(dir.string())) + "_" +
              std::to_string(getpid()) + "_" + std::to_string(++windows);
    std::ofstream(dir / "tmux.conf") << "set -g remain-on-exit on\n"
                                        "set -g status off\n"
                                        "set -g history-limit 100000\n";
    status_file_ = dir / "window_status.txt";
    std::filesystem::remove(status_file_);
    // Ctrl-C reaches this shell too: it must live on to write the program's status, which the
    // program's own shell hands on as its own.
    std::string script = "trap : INT\ncd " + shell_quoted(dir.string()) + " && env -i";
    for (const std::string& entry : env) {
        script += " " + shell_quoted(entry);
    }
    script += " sh -c " + shell_quoted(command) + "\necho $? >" +
              shell_quoted(status_file_.string() + ".new") + " && mv " +
              shell_quoted(status_file_.string() + ".new") + " " +
              shell_quoted(status_file_.string()) + "\n";
    std::ofstream(dir / "window.sh") << script;
    // The configuration is read as the server starts, before the program can end.
    output_of("env -u TMUX tmux -L " + server_ + " -f " +
              shell_quoted((dir / "tmux.conf").string()) + " new-session -d -x " +
              std::to_string(columns) + " -y " + std::to_string(rows) + " " +
              shell_quoted("sh " + shell_quoted((dir / "window.sh").string())));
}

tmux_window::~tmux_window() {
    tmux("kill-server");
}

std::string tmux_window::tmux(const std::string& arguments) const {
    return output_of("env -u TMUX tmux -L " + server_ + " " + arguments + " 2>/dev/null");
}

std::string tmux_window::capture(bool history, bool escapes) const {
    return tmux(std::string("capture-pane -p") + (escapes ? " -e" : "") +
                (history ? " -S - -E -" : ""));
}

bool tmux_window::wait_for(const std::function<bool(const std::string&)>& shown, bool escapes,
                           std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (shown(capture(false, escapes))) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(POLL);
    }
}

void tmux_window::resize(int columns, int rows) const {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void tmux_window::send_keys(const std::string& keys) const {
    tmux("send-keys " + keys);
}

int tmux_window::wait_for_end(std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ifstream file(status_file_);
        std::string status;
        if (std::getline(file, status) && !file.eof()) {
            return std::stoi(status);
        }
        if (std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(POLL);
    }
}
