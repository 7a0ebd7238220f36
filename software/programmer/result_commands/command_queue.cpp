// The queue of result commands and the thread that runs them.
#include "result_commands/command_queue.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "report/tagged_lines.h"
#include "result_commands/command_warnings.h"
#include "shift_report/text_table.h"

namespace {

using steady = std::chrono::steady_clock;

// How long a command that was killed may take to go; one that does not, stuck in the system,
// is left to it rather than hold the program's end.
constexpr std::chrono::seconds KILL_GRACE{2};

// Rounds up, so that a limit of 1500 ms is told as 2 s and one of 200 ms as 1 s, not 0 s.
int64_t whole_seconds(std::chrono::milliseconds limit) {
    return std::chrono::ceil<std::chrono::seconds>(limit).count();
}

}  // namespace

result_commands::result_commands(std::string command, report_writer write,
                                 result_command_stops stops, result_command_limits limits)
    : command_(std::move(command)), write_(std::move(write)), limits_(limits) {
    // Started in the body, once every member is initialised, because run() takes the lock and
    // reads the queue straight away.
    thread_ = std::thread([this] { run(); });
    // Only notes the time and wakes the wait in run_one(), which then works out its deadline again
    // with the shorter limit. The lock keeps the process behind running_ alive meanwhile, since
    // run_one() clears the pointer under it before letting the process go.
    on_interruption_.emplace(stops.interruptions, [this] {
        const std::lock_guard<std::mutex> hold(mutex_);
        interrupted_at_ = steady::now();
        if (running_ != nullptr) {
            running_->wake();
        }
    });
    on_at_once_.emplace(stops.at_once, [this] {
        // The same order as in start(): start_mutex_, then mutex_. Waiting here lets a start in
        // progress finish and set running_, so that the new process is ended below; the reverse
        // order could deadlock.
        const std::lock_guard<std::mutex> starting(start_mutex_);
        const std::lock_guard<std::mutex> hold(mutex_);
        at_once_ = true;
        // Here, not on the queue's thread: the program may end as soon as this returns.
        if (running_ != nullptr) {
            running_->end();
        }
        changed_.notify_all();
    });
}

result_commands::~result_commands() {
    on_at_once_.reset();
    on_interruption_.reset();
    {
        // start_mutex_ is not taken here, so a command may be just starting with running_ still
        // null. run_one() then finds cut() true on its first pass and ends the process itself.
        const std::lock_guard<std::mutex> hold(mutex_);
        quitting_ = true;
        if (running_ != nullptr) {
            running_->end();
        }
    }
    changed_.notify_all();
    // No longer joinable when finish() has already joined it.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void result_commands::add(result_job job) {
    std::optional<size_t> behind;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // After a stop the thread takes no more jobs, so a late result is dropped without a word.
        if (cut()) {
            return;
        }
        waiting_.push_back(std::move(job));
        // Counts the new job but not the running one: with a limit of 100, the warning comes when
        // the 101st job waits, and not again even if the queue empties and refills.
        if (!said_behind_ && waiting_.size() > limits_.waiting_warning) {
            said_behind_ = true;
            behind = waiting_.size();
        }
    }
    changed_.notify_all();
    // Written after the lock is released, so that slow output holds up neither the queue's thread
    // nor a stop.
    if (behind) {
        write(commands_behind_warning(*behind));
    }
}

void result_commands::finish() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        finishing_ = true;
        // After an interruption each command keeps its own short limit instead.
        if (!interrupted_at_) {
            // One fixed moment shared by all commands left: with 30 s, a command that takes 20 s
            // leaves 10 s for the others.
            end_deadline_ = steady::now() + limits_.at_end;
        }
        // The running command may be waiting for a later deadline of its own; waking it makes it
        // take the end's into account.
        if (running_ != nullptr) {
            running_->wake();
        }
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void result_commands::write(const std::string& text) const {
    write_(out_stream::error, text);
}

// The earliest of the limits that apply now; it changes when an interruption or finish() comes, so
// run_one() asks again on each pass.
steady::time_point result_commands::deadline_of(steady::time_point started, ending& why,
                                                std::chrono::milliseconds& limit) const {
    steady::time_point deadline = started + limits_.each;
    why = ending::own_limit;
    limit = limits_.each;
    // With limits of 30 s and 5 s, a command started at 0 s and interrupted at 10 s must end by 15
    // s; interrupted at 27 s, it keeps its 30 s, as 32 s would be later. One started after the
    // interruption gets 5 s from its own start.
    if (interrupted_at_) {
        const steady::time_point after =
            std::max(started, *interrupted_at_) + limits_.after_interruption;
        if (after < deadline) {
            deadline = after;
            limit = limits_.after_interruption;
        }
    }
    if (end_deadline_ && *end_deadline_ < deadline) {
        deadline = *end_deadline_;
        why = ending::end_limit;
    }
    return deadline;
}

result<std::unique_ptr<shell_process>, failure_reason> result_commands::start(
    const result_job& job) {
    // Held for the whole start, while mutex_ is taken only briefly around it, so that add() need
    // not wait for a process to be created.
    const std::lock_guard<std::mutex> starting(start_mutex_);
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (cut()) {
            return std::unique_ptr<shell_process>();
        }
    }
    result<std::unique_ptr<shell_process>, failure_reason> process =
        shell_process::start({command_, job.variables});
    if (process) {
        const std::lock_guard<std::mutex> hold(mutex_);
        running_ = process.value().get();
    }
    return process;
}

result_commands::run_end result_commands::run_one(const result_job& job) {
    result<std::unique_ptr<shell_process>, failure_reason> begun = start(job);
    if (!begun) {
        write(command_start_warning(job.tag, begun.error().text));
        return run_end::finished;
    }
    // The process is owned here; running_ only points to it for the other threads.
    const std::unique_ptr<shell_process> process = std::move(begun.value());
    if (process == nullptr) {
        return run_end::not_run;
    }
    const steady::time_point started = steady::now();
    const output_line line = [&](std::string_view text) {
        if (!text.empty()) {
            write(tagged(job.tag, cell_text(std::string(text))));
        }
    };
    ending why = ending::none;
    std::chrono::milliseconds limit{0};
    steady::time_point killed_at;
    // Each pass sets the deadline afresh and waits. A wait that returns false may have been woken
    // early, so the time is checked before giving up. Once the command is ended, why is set and
    // the loop only waits out KILL_GRACE.
    for (;;) {
        steady::time_point deadline;
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            if (why == ending::none && cut()) {
                // Whoever cut it short has ended it already.
                process->end();
                why = ending::stopped;
                killed_at = steady::now();
            }
            if (why == ending::none) {
                ending cause = ending::none;
                deadline = deadline_of(started, cause, limit);
                if (steady::now() >= deadline) {
                    process->end();
                    why = cause;
                    killed_at = steady::now();
                }
            }
            if (why != ending::none) {
                deadline = killed_at + KILL_GRACE;
            }
        }
        if (process->wait(deadline, line)) {
            break;
        }
        if (why != ending::none && steady::now() >= deadline) {
            break;
        }
    }
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        // Cleared under the lock before the process is destroyed, or a stop could reach a process
        // that is gone.
        running_ = nullptr;
        // Ended by whoever cut it short while its wait was seeing its end.
        if (why == ending::none && cut()) {
            why = ending::stopped;
        }
    }
    switch (why) {
        case ending::none:
            if (process->exit_status() != 0) {
                write(command_status_warning(job.tag, process->exit_status()));
            }
            return run_end::finished;
        // Its own limit costs only this command; the queue goes on with the next.
        case ending::own_limit:
            write(command_limit_warning(job.tag, whole_seconds(limit)));
            return run_end::finished;
        // Nothing is written here: run() tells of this command and of those not run in one closing
        // warning.
        case ending::end_limit:
        case ending::stopped:
            break;
    }
    return run_end::cut_short;
}

void result_commands::run() {
    std::optional<std::string> ended_tag;
    for (;;) {
        result_job job;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            changed_.wait(hold, [this] { return !waiting_.empty() || finishing_ || cut(); });
            // Leaves the jobs in waiting_, where they are counted below as not run. An empty queue
            // gets here only after finish().
            if (cut() || waiting_.empty() || (end_deadline_ && steady::now() >= *end_deadline_)) {
                break;
            }
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        const run_end end = run_one(job);
        if (end == run_end::cut_short) {
            ended_tag = job.tag;
            break;
        }
        if (end == run_end::not_run) {
            const std::lock_guard<std::mutex> hold(mutex_);
            // Put back so that the count below includes it, as it never started.
            waiting_.push_front(std::move(job));
            break;
        }
    }
    size_t not_run = 0;
    commands_cut why = commands_cut::end_limit;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (quitting_) {
            return;
        }
        not_run = waiting_.size();
        waiting_.clear();
        why = at_once_ ? commands_cut::stopped : commands_cut::end_limit;
    }
    // Silent when every command had its turn. With one command ended by the limit and three
    // waiting, it names the first and counts 3 not run.
    if (ended_tag || not_run > 0) {
        write(commands_cut_warning(why, whole_seconds(limits_.at_end), ended_tag, not_run));
    }
}
