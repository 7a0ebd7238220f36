// The one engine that runs boards: each board's run starts when the board arrives, on a thread
// and with a stop of its own, beside the others. The engine stops the runs at an interruption or
// at their time limit, words why a stopped run ended, learns how each ended, records it and tells
// the forms. The boards chosen when a run starts arrive all at once; a station's arrive as its
// list readings find them. A board whose run throws fails by itself; the others go on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
#include "image/image_file.h"
#include "image/image_memory.h"
#include "report/board_events.h"
#include "report/board_label.h"
#include "report/log_record.h"
#include "report/run_report.h"
#include "result/result.h"
#include "runs/board_run.h"
#include "unit_ids/board_image.h"
#include "unit_ids/unit_id_journal.h"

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

// Keeps how a board's run ended before its forms show it: the production record. Its failure's
// message is said by the board's form, which knows where the screen's rows are; said once, for
// the first record that could not be kept.
using board_recorder = std::function<result<void>(const log_record& record)>;

// Told each board's end once its result was shown, in the order of the results, with the record
// that the log keeps.
using result_follower = std::function<void(const board_label& board, const log_record& record)>;

// What every run of a set of boards shares.
struct board_set {
    std::function<image_source()> image;  // a source of the image for each board
    run_options options;
    std::chrono::seconds time_limit{0};  // a board still running this long is stopped; none: 0
    stop_token interruptions;            // every board running, and every one started later, stops
    log_context context;                 // what every record says of the image and the station
    board_recorder record;               // none: nothing is kept
    result_follower follow;              // none: nothing follows a result
    // What the run waits for once its last board ended, before its last lines: what follows
    // the results.
    std::function<void()> settle;
    // With unit IDs: the journal that gives each board its own, and the image in memory that each
    // board's view with its ID shares. None: the boards get no ID.
    unit_id_journal* unit_ids = nullptr;
    const image_in_memory* memory = nullptr;
};

// The unit ID of a board about to start, reserved before the board is touched, with the warnings
// to say first; `board` then names it. None when the set gives no IDs.
std::optional<id_reservation> reserve_unit_id(const board_set& set, board_label& board);
// The unit IDs of boards about to start together, in their order, reserved in one step before
// any is touched; each of `boards` then names its own. Empty when the set gives no IDs.
std::vector<std::optional<id_reservation>> reserve_unit_ids(const board_set& set,
                                                            std::vector<board_label>& boards);

class board_runs {
public:
    board_runs(board_set set, board_program program, run_report& report);
    // Stops the boards still running, and joins them.
    ~board_runs();
    board_runs(const board_runs&) = delete;
    board_runs& operator=(const board_runs&) = delete;

    // Starts the run of a board that arrived, with its form from the report; returns the run's
    // counter, which numbers the runs from 1 in the order the boards arrived. Without a thread to
    // spare, the board fails at once, untouched; so it does when its unit ID could not be
    // reserved. With one, the board is sent its own view of the image, and what became of the ID
    // is recorded in the journal after the board's record.
    uint64_t start(const board_label& board, std::optional<id_reservation> id = std::nullopt);

    struct ended {
        uint64_t counter;
        board_label board;
        board_outcome outcome;
    };

    // Waits until a run ended, `until` has passed or wake() was called; returns the runs that
    // ended since the last call, in the order they ended, each recorded, told to its form and to
    // the report with the counts, and its thread joined.
    std::vector<ended> wait(std::optional<std::chrono::steady_clock::time_point> until = {});

    // Ends a current or the next wait.
    void wake();

    // Asks every board running, and every one started later, to stop as an interruption does.
    void stop_all();

    // The runs started and not yet collected by wait().
    size_t running() const;

    // The runs collected so far.
    const board_counts& counts() const { return counts_; }

private:
    struct run {
        board_label board;
        image_source source;
        std::unique_ptr<board_events> form;
        std::optional<unit_id> id;
        std::unique_ptr<board_image> view;  // with an ID: the image as this board is sent it
        board_stop stop;
        std::chrono::steady_clock::time_point started;
        std::thread thread;
    };

    void run_one(uint64_t counter, run& r);
    // Its end: its stop worded, recorded, told to its form and kept for wait().
    void conclude(uint64_t counter, run& r, board_outcome outcome);
    // Why a run that its stop ended stopped, or what its bridge said of a failure.
    void word_stop(run& r, board_outcome& outcome) const;
    // Its ID's end: what the record says of it, then, once recorded, in the journal.
    void settle_unit_id(run& r, board_outcome& outcome) const;
    void end_unit_id_of(run& r, board_outcome& outcome) const;
    // The board was not touched: its ID was not reserved.
    void refuse(uint64_t counter, run& r, const failure& why);
    void stop_at_time_limits();

    board_set set_;
    board_program program_;
    run_report& report_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint64_t, std::unique_ptr<run>> runs_;  // running, or ended but not yet collected
    struct run_end {
        uint64_t counter;
        board_outcome outcome;
        log_record record;
    };
    std::vector<run_end> ended_;
    uint64_t started_ = 0;
    board_counts counts_;
    bool stopping_ = false;
    bool woken_ = false;
    std::atomic<bool> record_failure_said_{false};
    std::optional<stop_callback> on_interruption_;  // last
};
