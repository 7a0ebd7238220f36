// The station's loop: list, compare, start the boards that arrived, collect those that ended.
#include "runs/station.h"

#include <optional>
#include <utility>

#include "platform/heap.h"
#include "report/summary.h"
#include "runs/board_runs.h"
#include "socket_health/failure_streaks.h"
#include "socket_health/socket_table.h"

namespace {

// Programs boards as they are plugged in, until told to stop or until enough runs have started,
// and turns the outcomes into one exit status. Each pass of the loop reads the device list when it
// is due, starts a run for the boards that arrived, then waits for runs to end and collects them.
// The socket state links the two halves: a started board counts as running there until its run is
// collected, and the loop ends when no more boards are taken and that count is zero. Flags and
// counters kept across passes stop messages from repeating and pick the final status.
constexpr char LIST_FAILED[] =
    "ERROR: Could not read the device list; the station goes on trying\n";
constexpr char LIST_READ_AGAIN[] = "The device list can be read again\n";
constexpr char NO_MORE_IDS[] = "The station takes no more boards: it cannot give them a unit ID\n";

// Holds references to the setup and the report, so both must outlive it. The stop callback
// captures this object and calls into runs_, which is why it is declared after runs_: it is built
// once runs_ exists and destroyed before it.
class station {
public:
    station(const station_setup& setup, const board_program& program, run_report& report)
        : setup_(setup),
          report_(report),
          sockets_(setup.locations),
          runs_(setup.set, program, report),
          wake_on_finishing_(setup.finishing, [this] { runs_.wake(); }) {}

    int run() {
        // Due at once, so the first pass reads the list without waiting an interval.
        auto next_read = std::chrono::steady_clock::now();
        while (!over()) {
            if (setup_.finishing.stop_requested() && !said_finishing_) {
                said_finishing_ = true;
                // Boards stopped at once, as on a closed console, are not left to finish.
                if (!setup_.set.interruptions.stop_requested()) {
                    report_.message(out_stream::error,
                                    "Finishing " + counted(sockets_.running(), "board") +
                                        "; press Ctrl-C again to stop them now\n");
                }
                report_.running(sockets_.running(), true);
            }
            // The list is still read while finishing, so boards that leave are told and new
            // arrivals are passed over.
            if (std::chrono::steady_clock::now() >= next_read) {
                read_list();
                // Counted from the end of the read, so a slow read does not make the next one due
                // immediately.
                next_read = std::chrono::steady_clock::now() + LIST_INTERVAL;
            }
            const std::vector<board_runs::ended> ends = runs_.wait(next_read);
            for (const board_runs::ended& ended : ends) {
                collect(ended);
            }
            // What a board's run used, freed, would otherwise stay the process's for the shift.
            if (!ends.empty()) {
                give_back_free_memory();
            }
        }
        // Called once the loop has collected the last run, before the closing table and counts are
        // reported.
        if (setup_.set.settle) {
            setup_.set.settle();
        }
        report_.socket_table(tally_.table());
        report_.finished(runs_.counts());
        // A failed run outranks a record that could not be written, and that outranks refused
        // boards. With a failed run and a refused board, the failed run's status is returned.
        if (failure_ != 0) {
            return failure_;
        }
        // Asked again here, as the record may have failed after the loop last looked.
        if (cannot_record()) {
            return -1;
        }
        return refused_ ? -100 : 0;
    }

private:
    bool cannot_record() const { return setup_.cannot_record && setup_.cannot_record(); }

    // Told by a stop request, by a record that could not be written, or by a unit ID that could
    // not be reserved.
    bool finishing() const {
        return setup_.finishing.stop_requested() || cannot_record() || ids_failed_;
    }

    bool taking_boards() const {
        // With a count of 5, the fifth start makes started_ 5 and ends the taking. A count of 0
        // takes no board at all, and without a count there is no limit.
        return !finishing() && (!setup_.count || started_ < *setup_.count);
    }

    bool over() const { return !taking_boards() && sockets_.running() == 0; }

    board_label labelled(const board_target& board) const {
        return label_of(board, setup_.slots, true);
    }

    void read_list() {
        std::vector<listed_device> devices;
        const device_listing listing = setup_.list(devices);
        // A failed read returns before sockets_ sees anything, so boards are not taken for
        // unplugged. An empty list is a valid read and does go through.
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
        // Stays set once a board was refused, even if later reads refuse none, because it decides
        // the exit status.
        refused_ = refused_ || changes.refused;
        for (const std::string& message : changes.messages) {
            report_.message(out_stream::error, message + "\n");
        }
        for (const board_target& board : changes.left) {
            report_.left(labelled(board));
        }
        for (const board_target& board : changes.arrived) {
            // Asked again for each board, since start() can change the answer. With a count of 3
            // and 2 started, the first of two arrivals is started and the second passed over.
            if (taking_boards()) {
                start(board);
            } else {
                sockets_.passed_over(board.location);
            }
        }
        tell_refused();
    }

    // Hands over the whole current list after each successful read, also when it is empty, so the
    // report can drop boards that are no longer refused.
    void tell_refused() {
        std::vector<refused_board> boards;
        for (const station_sockets::refusal& r : sockets_.refused()) {
            boards.push_back(
                {labelled(r.board), r.twin ? std::optional(labelled(*r.twin)) : std::nullopt});
        }
        report_.refused(boards);
    }

    void start(const board_target& board) {
        board_label label = labelled(board);
        std::optional<id_reservation> id = reserve_unit_id(setup_.set, label);
        // Read before the reservation is moved into the run. A missing reservation is no refusal;
        // a reservation without an ID is one.
        const bool refused = id && !id->id;
        // Told before the start, because the run works beside this thread with the same report.
        report_.arrived(label);
        started_ = runs_.start(label, std::move(id));
        // Must precede the running count reported below, and over(), which relies on that count.
        sockets_.started(board.location);
        if (refused && !ids_failed_) {
            // No ID left, or a journal that cannot be written, leaves every board after it
            // untouched too.
            ids_failed_ = true;
            report_.message(out_stream::error, NO_MORE_IDS);
        }
        report_.running(sockets_.running(), finishing());
    }

    void collect(const board_runs::ended& ended) {
        tally_.add(ended.board, ended.outcome);
        if (const size_t failures =
                streaks_.ended(ended.board.location, ended.board.serial, ended.outcome)) {
            report_.socket_went_bad(ended.board, failures);
        }
        // The run that started first decides, whichever ended first.
        if (!programmed(ended.outcome) && (first_failed_ == 0 || ended.counter < first_failed_)) {
            first_failed_ = ended.counter;
            failure_ = ended.outcome.status;
        }
        // Boards that the socket state gives up as gone with the end of this run are told as left
        // here, not in read_list().
        for (const board_target& gone :
             sockets_.ended(ended.board.location, ended.outcome.disconnected)) {
            report_.left(labelled(gone));
        }
        report_.running(sockets_.running(), finishing());
    }

    const station_setup& setup_;
    run_report& report_;
    station_sockets sockets_;
    board_runs runs_;
    stop_callback wake_on_finishing_;
    failure_streaks streaks_;
    socket_tally tally_;
    uint64_t started_ = 0;
    uint64_t first_failed_ = 0;  // the counter of the failed run that started first, 0 for none
    int failure_ = 0;            // its status
    bool refused_ = false;
    bool list_failing_ = false;
    bool said_finishing_ = false;
    bool ids_failed_ = false;
};

}  // namespace

int run_station(const station_setup& setup, const board_program& program, run_report& report) {
    station s(setup, program, report);
    return s.run();
}
