// The boards' threads: started here, joined once their end was collected.
#include "runs/board_runs.h"

#include <exception>
#include <string>
#include <system_error>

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

namespace {

// What a board's run reports when it failed in a way that it did not foresee.
board_outcome unexpected_failure(board_events& events, const std::string& what) {
    board_outcome outcome;
    outcome.status = -1;
    outcome.attempts = 1;
    fail_unexpectedly(events, outcome, what);
    return outcome;
}

}  // namespace

void board_stop::request(stop_reason why) {
    stop_reason none = stop_reason::none;
    reason_.compare_exchange_strong(none, why);
    source_.request_stop();
}

board_runs::board_runs(board_runner run, std::chrono::seconds time_limit, stop_token interruptions,
                       board_recorder record)
    : run_(std::move(run)), record_(std::move(record)), time_limit_(time_limit) {
    on_interruption_.emplace(std::move(interruptions), std::function<void()>([this] {
                                 stop_all();
                                 wake();
                             }));
}

board_runs::~board_runs() {
    on_interruption_.reset();
    stop_all();
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& [id, b] : boards_) {
        if (b->thread.joinable()) {
            std::thread thread = std::move(b->thread);
            lock.unlock();
            thread.join();
            lock.lock();
        }
    }
}

void board_runs::run_one(size_t id, board_events& events, board& b) {
    // The time limit and the seconds the board took count from one instant.
    const auto started = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        b.started = started;
    }
    board_outcome outcome;
    try {
        outcome = run_(id, events, b.stop);
    } catch (const std::exception& error) {
        outcome = unexpected_failure(events, error.what());
    } catch (...) {
        outcome = unexpected_failure(events, "an unknown exception");
    }
    conclude(id, events, std::move(outcome), started);
}

void board_runs::conclude(size_t id, board_events& events, board_outcome outcome,
                          std::chrono::steady_clock::time_point started) {
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (record_) {
        told_or_failed(events, outcome, [&] {
            if (const std::string said = record_(id, outcome); !said.empty()) {
                events.message(out_stream::error, message_kind::warning, said);
            }
        });
    }
    told_or_failed(events, outcome, [&] { events.finished(outcome); });
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        ended_.push_back({id, std::move(outcome)});
    }
    changed_.notify_all();
}

void board_runs::start(size_t id, board_events& events) {
    board* started = nullptr;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        auto& slot = boards_[id];
        slot = std::make_unique<board>();
        started = slot.get();
        started->started = std::chrono::steady_clock::now();
        if (stopping_) {
            started->stop.request(stop_reason::interrupted);
        }
    }
    try {
        started->thread =
            std::thread(&board_runs::run_one, this, id, std::ref(events), std::ref(*started));
    } catch (const std::system_error& error) {
        // Run on this thread, the board would hold up the others and outlast its time limit.
        conclude(id, events, unexpected_failure(events, error.what()), started->started);
    }
}

std::vector<board_runs::ended> board_runs::wait(
    std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        stop_at_time_limits();
        if (!ended_.empty() || woken_ || (until && std::chrono::steady_clock::now() >= *until)) {
            break;
        }
        std::optional<std::chrono::steady_clock::time_point> next = until;
        if (time_limit_.count() > 0) {
            for (const auto& [id, b] : boards_) {
                const auto limit = b->started + time_limit_;
                if (b->stop.reason() == stop_reason::none && (!next || limit < *next)) {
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
    woken_ = false;
    std::vector<ended> collected;
    collected.swap(ended_);
    std::vector<std::thread> finished;
    for (const ended& e : collected) {
        auto found = boards_.find(e.board);
        if (found != boards_.end()) {
            if (found->second->thread.joinable()) {
                finished.push_back(std::move(found->second->thread));
            }
            boards_.erase(found);
        }
    }
    lock.unlock();
    for (std::thread& thread : finished) {
        thread.join();
    }
    return collected;
}

void board_runs::wake() {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

void board_runs::stop_all() {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    for (auto& [id, b] : boards_) {
        b->stop.request(stop_reason::interrupted);
    }
}

void board_runs::stop_at_time_limits() {
    if (time_limit_.count() <= 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, b] : boards_) {
        if (b->stop.reason() == stop_reason::none && now >= b->started + time_limit_) {
            b->stop.request(stop_reason::time_limit);
        }
    }
}
