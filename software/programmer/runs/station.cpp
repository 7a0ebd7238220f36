// The station's loop: list, compare, start the boards that arrived, collect those that ended.
#include "runs/station.h"

#include <memory>
#include <mutex>

#include "report/summary.h"
#include "runs/board_runs.h"

namespace {

constexpr char LIST_FAILED[] =
    "ERROR: Could not read the device list; the station goes on trying\n";
constexpr char LIST_READ_AGAIN[] = "The device list can be read again\n";

// One board's run in the station: the board, its source and its form, kept until it ends.
struct station_run {
    board_label board;
    image_source source;
    std::unique_ptr<board_events> form;
};

class station {
public:
    station(const station_setup& setup, const board_program& program, station_report& report)
        : setup_(setup),
          program_(program),
          report_(report),
          sockets_(setup.locations),
          runs_(
              [this](size_t id, board_events& events, const board_stop& stop) {
                  station_run& run = run_of(id);
                  return program_(run.board, run.source, setup_.total_words, setup_.options, events,
                                  stop);
              },
              std::chrono::seconds(setup.options.time_limit_s), setup.interruptions,
              [this](size_t id, const board_outcome& outcome) {
                  return setup_.record ? setup_.record(run_of(id).board, outcome, id)
                                       : std::string();
              }),
          wake_on_finishing_(setup.finishing, [this] { runs_.wake(); }) {}

    int run() {
        auto next_read = std::chrono::steady_clock::now();
        while (!over()) {
            if (setup_.finishing.stop_requested() && !said_finishing_) {
                said_finishing_ = true;
                // Boards stopped at once, as on a closed console, are not left to finish.
                if (!setup_.interruptions.stop_requested()) {
                    report_.message(out_stream::error,
                                    "Finishing " + counted(sockets_.running(), "board") +
                                        "; press Ctrl-C again to stop them now\n");
                }
                report_.running(sockets_.running(), true);
            }
            if (std::chrono::steady_clock::now() >= next_read) {
                read_list();
                next_read = std::chrono::steady_clock::now() + LIST_INTERVAL;
            }
            for (board_runs::ended& ended : runs_.wait(next_read)) {
                collect(ended);
            }
        }
        report_.finished(counts_);
        if (failure_ != 0) {
            return failure_;
        }
        if (cannot_record()) {
            return -1;
        }
        return refused_ ? -100 : 0;
    }

private:
    // The board threads look their run up while the loop adds others.
    station_run& run_of(size_t id) {
        const std::lock_guard<std::mutex> hold(runs_lock_);
        return *runs_of_.at(id);
    }

    bool cannot_record() const { return setup_.cannot_record && setup_.cannot_record(); }

    // Told by a stop request or by a record that could not be written.
    bool finishing() const { return setup_.finishing.stop_requested() || cannot_record(); }

    bool taking_boards() const {
        return !finishing() && (!setup_.count || started_ < *setup_.count);
    }

    bool over() const { return !taking_boards() && sockets_.running() == 0; }

    board_label label_of(const board_target& board) const {
        return {board.serial, board.location, slot_at(setup_.slots, board.location), true};
    }

    void read_list() {
        std::vector<listed_device> devices;
        const device_listing listing = setup_.list(devices);
        if (listing != device_listing::listed && listing != device_listing::empty) {
            if (!list_failing_) {
                list_failing_ = true;
                report_.message(out_stream::error, LIST_FAILED);
            }
            return;
        }
        if (list_failing_) {
            list_failing_ = false;
            report_.message(out_stream::error, LIST_READ_AGAIN);
        }
        const station_sockets::changes changes = sockets_.read(devices);
        refused_ = refused_ || changes.refused;
        for (const std::string& message : changes.messages) {
            report_.message(out_stream::error, message + "\n");
        }
        for (const board_target& board : changes.left) {
            report_.left(label_of(board));
        }
        for (const board_target& board : changes.arrived) {
            if (taking_boards()) {
                start(board);
            } else {
                sockets_.passed_over(board.location);
            }
        }
        tell_refused();
    }

    void tell_refused() {
        std::vector<refused_board> boards;
        for (const station_sockets::refusal& r : sockets_.refused()) {
            boards.push_back(
                {label_of(r.board), r.twin ? std::optional(label_of(*r.twin)) : std::nullopt});
        }
        report_.refused(boards);
    }

    void start(const board_target& board) {
        const size_t id = ++started_;
        auto run = std::make_unique<station_run>();
        run->board = label_of(board);
        run->source = setup_.image();
        report_.arrived(run->board);
        run->form = report_.board_form(run->board);
        board_events& form = *run->form;
        {
            const std::lock_guard<std::mutex> hold(runs_lock_);
            runs_of_[id] = std::move(run);
        }
        sockets_.started(board.location);
        report_.running(sockets_.running(), finishing());
        runs_.start(id, form);
    }

    void collect(board_runs::ended& ended) {
        std::unique_ptr<station_run> run;
        {
            const std::lock_guard<std::mutex> hold(runs_lock_);
            run = std::move(runs_of_.at(ended.board));
            runs_of_.erase(ended.board);
        }
        board_outcome& outcome = ended.outcome;
        count(ended.board, outcome);
        // A result that cannot be shown fails its board alone, and the station goes on.
        const bool was_programmed = programmed(outcome);
        told_or_failed(*run->form, outcome, [&] { report_.ended(run->board, outcome, counts_); });
        if (was_programmed && !programmed(outcome)) {
            --counts_.programmed;
            count(ended.board, outcome);
        }
        for (const board_target& gone : sockets_.ended(run->board.location, outcome.disconnected)) {
            report_.left(label_of(gone));
        }
        report_.running(sockets_.running(), finishing());
    }

    void count(size_t id, const board_outcome& outcome) {
        if (programmed(outcome)) {
            ++counts_.programmed;
            return;
        }
        ++counts_.failed;
        // The run that started first decides, whichever ended first.
        if (first_failed_ == 0 || id < first_failed_) {
            first_failed_ = id;
            failure_ = outcome.status;
        }
    }

    const station_setup& setup_;
    const board_program& program_;
    station_report& report_;
    station_sockets sockets_;
    std::mutex runs_lock_;
    std::map<size_t, std::unique_ptr<station_run>> runs_of_;
    board_runs runs_;
    stop_callback wake_on_finishing_;
    station_counts counts_;
    size_t started_ = 0;
    size_t first_failed_ = 0;  // the counter of the failed run that started first, 0 for none
    int failure_ = 0;          // its status
    bool refused_ = false;
    bool list_failing_ = false;
    bool said_finishing_ = false;
};

}  // namespace

int run_station(const station_setup& setup, const board_program& program, station_report& report) {
    station s(setup, program, report);
    return s.run();
}
