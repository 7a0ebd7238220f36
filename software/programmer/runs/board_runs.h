// Boards programmed at once, each on a thread of its own with a stop of its own: the one place
// that starts them, stops them on an interruption or at their time limit, and learns how they
// ended. A board whose run throws fails by itself; the others go on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_link/stop.h"
#include "report/board_events.h"
#include "runs/board_run.h"

// Fails the board for what no part of its run foresaw, with "ERROR: The board's run failed
// unexpectedly: <what>" told to `events` and added to its failure: a board that was programmed
// fails with -1, one that had failed keeps its status.
void fail_unexpectedly(board_events& events, board_outcome& outcome, const std::string& what);

// Runs `tell`, a step of telling a board's end (its record, its result); what it throws fails
// that board alone, and the program goes on.
template <typename step>
void told_or_failed(board_events& events, board_outcome& outcome, step&& tell) {
    try {
        tell();
    } catch (const std::exception& error) {
        fail_unexpectedly(events, outcome, error.what());
    } catch (...) {
        fail_unexpectedly(events, outcome, "an unknown exception");
    }
}

// Runs board `board` to its end: run_board, or a test's stand-in.
using board_runner =
    std::function<board_outcome(size_t board, board_events& events, const board_stop& stop)>;

// Keeps how a board's run ended before its form shows it: the production record. Returns what the
// board's form is to show on standard error, such as a record that could not be written.
using board_recorder = std::function<std::string(size_t board, const board_outcome& outcome)>;

class board_runs {
public:
    // A board still running `time_limit` after its start (none when zero) is stopped, and every
    // board once `interruptions` is requested.
    board_runs(board_runner run, std::chrono::seconds time_limit, stop_token interruptions = {},
               board_recorder record = {});
    // Stops the boards still running, and joins them.
    ~board_runs();
    board_runs(const board_runs&) = delete;
    board_runs& operator=(const board_runs&) = delete;

    // Starts the board's run; `events` hears everything of it, its end included, and must outlive
    // it. Without a thread to spare, the board fails at once, untouched.
    void start(size_t board, board_events& events);

    struct ended {
        size_t board;
        board_outcome outcome;
    };

    // Waits until a board ended, `until` has passed or wake() was called; returns the boards that
    // ended since the last call, in the order they ended, their threads joined.
    std::vector<ended> wait(std::optional<std::chrono::steady_clock::time_point> until = {});

    // Ends a current or the next wait.
    void wake();

    // Asks every board running, and every one started later, to stop as an interruption does.
    void stop_all();

private:
    struct board {
        board_stop stop;
        std::chrono::steady_clock::time_point started;
        std::thread thread;
    };

    void run_one(size_t id, board_events& events, board& b);
    // Its end: recorded, told to its form and kept for wait().
    void conclude(size_t id, board_events& events, board_outcome outcome,
                  std::chrono::steady_clock::time_point started);
    void stop_at_time_limits();

    board_runner run_;
    board_recorder record_;
    std::chrono::seconds time_limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<size_t, std::unique_ptr<board>> boards_;  // running, or ended but not yet collected
    std::vector<ended> ended_;
    bool stopping_ = false;
    bool woken_ = false;
    std::optional<stop_callback> on_interruption_;  // last
};
