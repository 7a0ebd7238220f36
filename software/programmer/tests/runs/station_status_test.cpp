// How a station ends, with stand-ins for the device list and the boards' runs: the status its
// failed runs give, and a result that cannot be shown.
#include "runs/station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A reading that always lists these boards, each in its own socket.
std::function<device_listing(std::vector<listed_device>&)> always(
    const std::map<uint32_t, std::string>& boards) {
    // Captures a copy of the map, because `two_boards` passes a temporary that is gone by the time
    // the station takes a reading.
    return [boards](std::vector<listed_device>& devices) {
        // Each reading replaces the caller's list, so repeated readings do not pile up the same
        // boards.
        devices.clear();
        int32_t index = 0;
        // A map iterates in key order, so the indexes follow the locations: A1 at 1 gets index 0,
        // B2 at 2 gets index 1.
        for (const auto& [location, serial] : boards) {
            // Zeroed first, since the copies below bring no terminator: the zeros left behind them
            // end both strings.
            listed_device device{};
            device.node.LocId = location;
            std::memcpy(device.node.SerialNumber, serial.data(), serial.size());
            std::memcpy(device.node.Description, BOARD_DESCRIPTION, sizeof BOARD_DESCRIPTION - 1);
            device.board_index = index++;
            devices.push_back(device);
        }
        return device_listing::listed;
    };
}

// Keeps what the station told; throws when told the end of the boards in `throw_at_end`.
class kept_report : public run_report {
public:
    // The form keeps a reference to this report and takes the lock in it, so the report has to
    // outlive every form it hands out.
    std::unique_ptr<board_events> board_form(const board_label& board) override {
        return std::make_unique<board_form_of>(*this, board.serial);
    }
    void ended(const board_label& board, const board_outcome& outcome,
               const board_counts&) override {
        {
            // Throwing comes before the end is stored, so a board in `throw_at_end` never appears
            // in `ends_`. The guard frees the lock on that way out too.
            const std::lock_guard<std::mutex> hold(lock_);
            if (throw_at_end.count(board.serial) != 0) {
                throw std::runtime_error("the console went away");
            }
            ends_[board.serial] = outcome.status;
        }
        // Notified once the lock is free, so that a woken waiter can take it at once.
        changed_.notify_all();
    }
    void message(out_stream, const std::string&) override {}
    void finished(const board_counts& counts) override { counts_ = counts; }

    // Whether the station told the end of this board within a generous time.
    bool wait_for_end(const std::string& serial) {
        // The wait gives up the lock while it sleeps, which lets `ended` store from another
        // thread. The condition is checked before sleeping as well, so an end told earlier is not
        // missed.
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(10),
                                 [&] { return ends_.count(serial) != 0; });
    }

    std::string said_by(const std::string& serial) {
        const std::lock_guard<std::mutex> hold(lock_);
        // A board that said nothing gets an empty entry here, which is what the check on B2
        // compares with.
        return said_[serial];
    }

    std::set<std::string> throw_at_end;
    board_counts counts_;

private:
    class board_form_of : public board_events {
    public:
        board_form_of(kept_report& report, std::string serial)
            : report_(report), serial_(std::move(serial)) {}
        void message(out_stream, message_kind, std::string_view text) override {
            const std::lock_guard<std::mutex> hold(report_.lock_);
            // Appended, so a text told in several pieces reads as one; stream and kind are not
            // kept.
            report_.said_[serial_] += text;
        }

    private:
        kept_report& report_;
        std::string serial_;
    };

    std::mutex lock_;
    std::condition_variable changed_;
    // The presence of a serial marks its end, whatever the status, so a status of 0 counts as
    // told.
    std::map<std::string, int> ends_;
    std::map<std::string, std::string> said_;
};

station_setup two_boards() {
    station_setup setup;
    setup.count = 2;
    // An empty image is enough, as the board programs in these tests never touch it.
    setup.set.image = [] { return image_source{}; };
    setup.list = always({{1, "A1"}, {2, "B2"}});
    return setup;
}

TEST(StationStatus, TheFailedRunThatStartedFirstGivesTheStatusWhicheverEndedFirst) {
    kept_report report;
    const station_setup setup = two_boards();
    // A1 starts first, in location order, and fails only once B2 has failed and been told.
    const board_program program = [&](const board_label& board, image_source&, const run_options&,
                                      board_events&, const board_stop&) {
        board_outcome outcome;
        if (board.serial == "A1") {
            // Holds A1's run open until B2's end is stored, which needs both runs under way at
            // once. Run one after the other, A1 would wait out the 10 seconds and fail here.
            EXPECT_TRUE(report.wait_for_end("B2"));
            outcome.status = -101;
        } else {
            outcome.status = -100;
        }
        return outcome;
    };
    // B2's -100 is told first, yet A1's -101 is expected: start order decides, not the order of
    // ending.
    EXPECT_EQ(run_station(setup, program, report), -101);
    EXPECT_EQ(report.counts_.failed, 2u);
}

TEST(StationStatus, AResultThatCannotBeShownFailsThatBoardAlone) {
    kept_report report;
    report.throw_at_end = {"A1"};
    const station_setup setup = two_boards();
    const board_program program = [](const board_label&, image_source&, const run_options&,
                                     board_events&, const board_stop&) { return board_outcome{}; };
    // Both programs return a default outcome, so the -1 can only come from the exception thrown
    // while A1's end was told.
    EXPECT_EQ(run_station(setup, program, report), -1);
    EXPECT_EQ(report.said_by("A1"),
              "ERROR: The board's run failed unexpectedly: the console went away\n");
    EXPECT_EQ(report.said_by("B2"), "");
    // The counts move with it: A1 is counted as failed although its program returned normally, and
    // B2 stays programmed.
    EXPECT_EQ(report.counts_.programmed, 1u);
    EXPECT_EQ(report.counts_.failed, 1u);
}

}  // namespace
