// The command run for each board's result (a stack light, an upload): one at a time, in the order
// of the results, on a thread of its own, so that no board waits for it; its output lines and its
// failures told through a writer, and no result's status changed by it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_link/stop.h"
#include "platform/shell_command.h"
#include "report/writer.h"

struct result_command_limits {
    std::chrono::milliseconds each{30000};    // a command is ended with what it started after this
    std::chrono::milliseconds at_end{30000};  // at the program's normal end, for all that are left
    std::chrono::milliseconds after_interruption{5000};  // each, once the boards were interrupted
    size_t waiting_warning = 100;  // more results waiting than this are said once
};

struct result_command_stops {
    // The boards were interrupted: from then on each command runs at most after_interruption.
    stop_token interruptions;
    // A further request, or a closed console: the running command is ended at once, before the
    // request returns, and no other runs.
    stop_token at_once;
};

// One result's command: the board, as its lines are tagged, and the result's variables.
struct result_job {
    std::string tag;  // "[A3 VK000123]"
    std::vector<environment_variable> variables;
};

class result_commands {
public:
    // Runs `command` for each result added. Its output lines, tagged, and the warnings go to
    // standard error through `write`, from the queue's thread and from add().
    result_commands(std::string command, report_writer write, result_command_stops stops = {},
                    result_command_limits limits = {});
    // Ends a command still running with what it started, runs none of those waiting, and joins
    // the thread, without a word: finish() is the end that tells.
    ~result_commands();
    result_commands(const result_commands&) = delete;
    result_commands& operator=(const result_commands&) = delete;

    // Queues the command of one result and returns at once; from the thread that tells the
    // results, in their order. Says once when more than waiting_warning wait.
    void add(result_job job);

    // The wait at the program's end, before its last lines: for the commands left, at most
    // at_end in all unless the boards were interrupted (then each still has after_interruption);
    // what is left then is ended with a warning. Returns once the queue's thread has ended.
    void finish();

private:
    enum class ending { none, own_limit, end_limit, stopped };
    enum class run_end { finished, cut_short, not_run };

    void run();
    // Runs one job to its end, unless the program's end cut it short or came before its start.
    run_end run_one(const result_job& job);
    // The job's command, started and known as the running one: null when the program's end came
    // first, the reason when it could not start.
    result<std::unique_ptr<shell_process>, failure_reason> start(const result_job& job);
    // Under the lock: when the command started at `started` must be ended, and why.
    std::chrono::steady_clock::time_point deadline_of(std::chrono::steady_clock::time_point started,
                                                      ending& why,
                                                      std::chrono::milliseconds& limit) const;
    bool cut() const { return at_once_ || quitting_; }
    void write(const std::string& text) const;

    const std::string command_;
    const report_writer write_;
    const result_command_limits limits_;
    // Held while a command starts, so that a stop that ends the running command at once does
    // not miss one that is being started.
    std::mutex start_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<result_job> waiting_;
    shell_process* running_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> interrupted_at_;
    bool finishing_ = false;  // finish() was called: the thread ends once nothing waits
    // At the normal end, when all that is left must have ended.
    std::optional<std::chrono::steady_clock::time_point> end_deadline_;
    bool at_once_ = false;
    bool quitting_ = false;  // the destructor
    bool said_behind_ = false;
    std::thread thread_;
    std::optional<stop_callback> on_interruption_;  // last: they reach what is above
    std::optional<stop_callback> on_at_once_;
};
