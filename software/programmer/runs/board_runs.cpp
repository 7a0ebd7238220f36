// The boards' threads: started here, joined once their end was collected.
#include "runs/board_runs.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "report/summary.h"
#include "unit_ids/board_unit_id.h"

namespace {

// Runs each board's program on a thread of its own and hands the end back through wait(). start()
// puts a run into runs_ and launches run_one(), whose outcome, or an exception turned into one,
// goes through conclude() into ended_; wait() takes it from there, joins the thread and tells the
// report. mutex_ guards runs_, ended_, the start times and the two flags, while counts_ is changed
// by wait() alone, outside the lock. Unit IDs are reserved before start(), and their end goes to
// the journal after the record step.
constexpr char INTERRUPTED_MESSAGE[] =
    "ERROR: Interrupted. The board may hold an incomplete image; run the programmer again.\n";

// What a board's run reports when it failed in a way that it did not foresee.
board_outcome unexpected_failure(board_events& events, const std::string& what) {
    board_outcome outcome;
    outcome.status = -1;
    outcome.attempts = 1;
    fail_unexpectedly(events, outcome, what);
    return outcome;
}

}  // namespace

void fail_unexpectedly(board_events& events, board_outcome& outcome, const std::string& what) {
    const std::string text = "ERROR: The board's run failed unexpectedly: " + what + "\n";
    if (programmed(outcome)) {
        outcome.status = -1;
    }
    outcome.failure += text;
    // A form that throws here too cannot say it; the outcome still holds the text.
    try {
        events.message(out_stream::error, message_kind::failure, text);
    } catch (...) {
    }
}

std::optional<id_reservation> reserve_unit_id(const board_set& set, board_label& board) {
    // The board goes through the batch as a list of one, on a copy, so `board` itself changes only
    // when an entry came back.
    std::vector<board_label> one{board};
    std::vector<std::optional<id_reservation>> reserved = reserve_unit_ids(set, one);
    if (reserved.empty()) {
        return std::nullopt;
    }
    board = std::move(one.front());
    return std::move(reserved.front());
}

std::vector<std::optional<id_reservation>> reserve_unit_ids(const board_set& set,
                                                            std::vector<board_label>& boards) {
    if (set.unit_ids == nullptr) {
        return {};
    }
    std::vector<id_request> requests;
    for (const board_label& board : boards) {
        requests.push_back({board.serial, board.location, board.slot});
    }
    // The answers are matched to the boards by position below, so the requests must stay in the
    // boards' order.
    std::vector<id_reservation> reserved = set.unit_ids->reserve_each(requests, set.interruptions);
    std::vector<std::optional<id_reservation>> ids;
    for (size_t at = 0; at < boards.size(); ++at) {
        if (reserved[at].id) {
            boards[at].unit_id = reserved[at].id->text;
        }
        // A reservation without an ID is kept too: start() refuses that board with the
        // reservation's error. The ID's text has to be copied before this move.
        ids.emplace_back(std::move(reserved[at]));
    }
    return ids;
}

void board_stop::request(stop_reason why) {
    stop_reason none = stop_reason::none;
    // The first reason wins: a board stopped at its time limit stays so when an interruption
    // follows. The reason is set before the stop is requested, so that a run that sees the stop
    // finds its reason.
    reason_.compare_exchange_strong(none, why);
    source_.request_stop();
}

board_runs::board_runs(board_set set, board_program program, run_report& report)
    : set_(std::move(set)), program_(std::move(program)), report_(report) {
    // Registered last, once the other members are ready, because the callback uses them. wake()
    // makes a waiting caller return even when no run has ended yet.
    on_interruption_.emplace(set_.interruptions, std::function<void()>([this] {
                                 stop_all();
                                 wake();
                             }));
}

board_runs::~board_runs() {
    // The callback goes first, since it uses the object that is being destroyed.
    on_interruption_.reset();
    stop_all();
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& [counter, r] : runs_) {
        if (r->thread.joinable()) {
            std::thread thread = std::move(r->thread);
            // The lock is let go for the join: the run still needs mutex_ to hand in its end in
            // conclude(), and joining with it held would wait forever. No start() or wait() may
            // run meanwhile, as both change runs_ under this loop.
            lock.unlock();
            thread.join();
            lock.lock();
        }
    }
}

void board_runs::run_one(uint64_t counter, run& r) {
    // The time limit and the seconds the board took count from one instant.
    const auto started = std::chrono::steady_clock::now();
    {
        // wait() reads the start time under the same mutex to work out the time limit.
        const std::lock_guard<std::mutex> hold(mutex_);
        r.started = started;
    }
    board_outcome outcome;
    try {
        outcome = program_(r.board, r.source, set_.options, *r.form, r.stop);
    } catch (const std::exception& error) {
        // An exception that left the thread's function would terminate the whole program, so it
        // becomes this board's outcome.
        outcome = unexpected_failure(*r.form, error.what());
    } catch (...) {
        outcome = unexpected_failure(*r.form, "an unknown exception");
    }
    conclude(counter, r, std::move(outcome));
}

void board_runs::word_stop(run& r, board_outcome& outcome) const {
    if (outcome.interrupted) {
        // The limit's owner words it; any other stop is an interruption.
        const bool late = r.stop.reason() == stop_reason::time_limit;
        // Replaces what the run itself reported, where the disconnection below is appended. With a
        // limit of 90 s the text ends in "within 90 s".
        outcome.failure = late ? "ERROR: The board did not finish within " +
                                     std::to_string(set_.time_limit.count()) + " s\n"
                               : INTERRUPTED_MESSAGE;
        if (late) {
            // A board past its limit counts as an ordinary failure with a status of its own, no
            // longer as interrupted.
            outcome.interrupted = false;
            outcome.status = -200;
        }
        r.form->message(out_stream::error, message_kind::failure, outcome.failure);
    } else if (outcome.status != 0 && outcome.disconnected && report_.tells_disconnections()) {
        const std::string text = "ERROR: " + std::string(DISCONNECTED_RESULT) + "\n";
        outcome.failure += text;
        r.form->message(out_stream::error, message_kind::failure, text);
    }
}

void board_runs::settle_unit_id(run& r, board_outcome& outcome) const {
    // Filled in before the record is made from the outcome, so that the record carries the ID, its
    // state and the hash.
    outcome.unit_id = r.id->text;
    outcome.unit_id_state = run_outcome(programmed(outcome), r.view->id_taken());
    outcome.sent_sha256 = r.view->sent_sha256();
}

void board_runs::end_unit_id_of(run& r, board_outcome& outcome) const {
    // As the record has it, even where the record's own failure failed the board since.
    const bool board_programmed = outcome.unit_id_state == id_state::programmed;
    const id_ending ending =
        end_unit_id(*set_.unit_ids, *r.id, board_programmed, r.view->id_taken(), r.stop.token());
    outcome.unit_id_state = ending.state;
    // A fault in ending the ID is only a warning; the board's status stays as it was.
    if (ending.fault) {
        r.form->message(out_stream::error, message_kind::warning, ending.fault->message + "\n");
    }
}

void board_runs::conclude(uint64_t counter, run& r, board_outcome outcome) {
    // The stop is worded first because it can change the status and the failure text, which the
    // ID's state and the record are then taken from.
    told_or_failed(*r.form, outcome, [&] { word_stop(r, outcome); });
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    if (r.id) {
        told_or_failed(*r.form, outcome, [&] { settle_unit_id(r, outcome); });
    }
    log_record record;
    if (set_.record || set_.follow) {
        told_or_failed(*r.form, outcome,
                       [&] { record = record_of(set_.context, r.board, outcome, counter); });
    }
    if (set_.record) {
        told_or_failed(*r.form, outcome, [&] {
            const result<void> kept = set_.record(record);
            // Runs conclude on several threads at once; the atomic exchange lets just one of them
            // give the warning. An error returned here leaves the board's result alone, whereas an
            // exception fails the board.
            if (!kept && !record_failure_said_.exchange(true)) {
                r.form->message(out_stream::error, message_kind::warning,
                                kept.error().message + "\n");
            }
        });
    }
    if (r.id) {
        told_or_failed(*r.form, outcome, [&] { end_unit_id_of(r, outcome); });
        // What follows the result learns what the journal recorded.
        record.unit_id_state = state_name(*outcome.unit_id_state);
    }
    told_or_failed(*r.form, outcome, [&] { r.form->finished(outcome); });
    {
        // Handing in the end is the last use of `r`: from here on wait() may take the run out of
        // runs_ and, once its thread is joined, destroy it.
        const std::lock_guard<std::mutex> hold(mutex_);
        ended_.push_back({counter, std::move(outcome), std::move(record)});
    }
    changed_.notify_all();
}

void board_runs::refuse(uint64_t counter, run& r, const failure& why) {
    board_outcome outcome;
    outcome.status = why.status;
    outcome.attempts = 0;
    outcome.failure = why.message + "\n";
    told_or_failed(*r.form, outcome, [&] {
        r.form->message(out_stream::error, message_kind::failure, outcome.failure);
    });
    // A refused board takes the same way as the others, so it is recorded, shown and counted as
    // failed. Its run has no ID, which skips the ID steps.
    conclude(counter, r, std::move(outcome));
}

uint64_t board_runs::start(const board_label& board, std::optional<id_reservation> id) {
    auto made = std::make_unique<run>();
    made->board = board;
    made->source = set_.image();
    made->form = report_.board_form(board);
    if (id) {
        for (const std::string& warning : id->warnings) {
            made->form->message(out_stream::error, message_kind::warning, warning + "\n");
        }
        if (id->id) {
            made->id = std::move(id->id.value());
            made->view = std::make_unique<board_image>(*set_.memory, *made->id);
            // The source keeps a bare pointer to the view. It stays valid because the run owns the
            // view on the heap, wherever the run's own pointer moves.
            made->source.chunk_at = [view = made->view.get()](size_t index) {
                return view->chunk(index).data();
            };
            made->form->message(out_stream::output, message_kind::normal,
                                unit_id_line(*made->id) + "\n");
        }
    }
    // `made` moves into runs_ below; the run itself stays at this address.
    run* started = made.get();
    uint64_t counter = 0;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        counter = ++started_;
        // Set before the run can be seen in runs_: a wait() that comes before the thread's own
        // start time would otherwise find a default time and stop the board as late.
        started->started = std::chrono::steady_clock::now();
        // stop_all() reaches only the runs already in runs_; one that arrives after it is asked to
        // stop here, before its program starts.
        if (stopping_) {
            started->stop.request(stop_reason::interrupted);
        }
        runs_[counter] = std::move(made);
    }
    if (id && !id->id) {
        refuse(counter, *started, id->id.error());
        return counter;
    }
    try {
        started->thread = std::thread(&board_runs::run_one, this, counter, std::ref(*started));
    } catch (const std::system_error& error) {
        // Run on this thread, the board would hold up the others and outlast its time limit.
        conclude(counter, *started, unexpected_failure(*started->form, error.what()));
    }
    return counter;
}

std::vector<board_runs::ended> board_runs::wait(
    std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        stop_at_time_limits();
        if (!ended_.empty() || woken_ || (until && std::chrono::steady_clock::now() >= *until)) {
            break;
        }
        // Sleeps until the earliest of `until` and the limits still ahead. With a limit of 60 s,
        // runs started at 0 s and 5 s and `until` at 90 s, it wakes at 60 s, stops the first run,
        // then waits for 65 s.
        std::optional<std::chrono::steady_clock::time_point> next = until;
        if (set_.time_limit.count() > 0) {
            for (const auto& [counter, r] : runs_) {
                const auto limit = r->started + set_.time_limit;
                // A run already asked to stop is left out; its limit, once past, would end each
                // sleep at once and keep the loop spinning until the run ended.
                if (r->stop.reason() == stop_reason::none && (!next || limit < *next)) {
                    next = limit;
                }
            }
        }
        if (next) {
            changed_.wait_until(lock, *next);
        } else {
            changed_.wait(lock);
        }
    }
    // Cleared only on the way out, so a wake() that came before this wait still ends it, and ends
    // no later one.
    woken_ = false;
    std::vector<run_end> collected;
    collected.swap(ended_);
    std::vector<std::unique_ptr<run>> finished;
    for (const run_end& end : collected) {
        auto found = runs_.find(end.counter);
        finished.push_back(std::move(found->second));
        runs_.erase(found);
    }
    // Joining and reporting go on without the lock, so that other boards can conclude and
    // stop_all() or wake() can come in meanwhile.
    lock.unlock();
    std::vector<ended> ends;
    for (size_t i = 0; i < collected.size(); ++i) {
        run& r = *finished[i];
        if (r.thread.joinable()) {
            r.thread.join();
        }
        board_outcome& outcome = collected[i].outcome;
        // Remembered because a report or follower that throws changes the outcome below.
        const bool was_programmed = programmed(outcome);
        if (was_programmed) {
            ++counts_.programmed;
        } else {
            ++counts_.failed;
        }
        // A result that cannot be shown fails its board alone, and the run goes on.
        told_or_failed(*r.form, outcome, [&] { report_.ended(r.board, outcome, counts_); });
        if (set_.follow) {
            told_or_failed(*r.form, outcome, [&] { set_.follow(r.board, collected[i].record); });
        }
        // Moves the board to the other count: 3 programmed and 1 failed become 2 and 2. The total
        // stays the same.
        if (was_programmed && !programmed(outcome)) {
            --counts_.programmed;
            ++counts_.failed;
        }
        ends.push_back({collected[i].counter, std::move(r.board), std::move(outcome)});
    }
    return ends;
}

void board_runs::wake() {
    {
        // Setting the flag under the mutex keeps the wake from falling between wait()'s check and
        // its sleep, where it would be lost.
        const std::lock_guard<std::mutex> hold(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void board_runs::stop_all() {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Stays set for good, so that start() stops later arrivals too.
    stopping_ = true;
    for (auto& [counter, r] : runs_) {
        r->stop.request(stop_reason::interrupted);
    }
}

size_t board_runs::running() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return runs_.size();
}

void board_runs::stop_at_time_limits() {
    // Called by wait() with mutex_ held, which the walk over runs_ needs. A limit of 0 means none.
    if (set_.time_limit.count() <= 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& [counter, r] : runs_) {
        if (r->stop.reason() == stop_reason::none && now >= r->started + set_.time_limit) {
            r->stop.request(stop_reason::time_limit);
        }
    }
}
