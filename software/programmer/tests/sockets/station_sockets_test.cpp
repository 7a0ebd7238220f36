// The station's sockets over a sequence of list readings: arrivals, departures, boards being
// programmed, twins and boards without a serial number.
#include "sockets/station_sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry of a reading: a free board, a board listed open (as the library may list one this
// program holds: no strings), or another bridge.
struct at {
    uint32_t location;
    std::string serial;
    enum { board, open_without_strings, open_with_strings, other } kind = board;
};

std::vector<listed_device> reading(const std::vector<at>& entries) {
    std::vector<listed_device> devices;
    int32_t index = 0;
    for (const at& e : entries) {
        listed_device device{};
        device.node.LocId = e.location;
        const bool strings =
            e.kind == at::board || e.kind == at::open_with_strings || e.kind == at::other;
        if (strings) {
            std::memcpy(device.node.SerialNumber, e.serial.data(),
                        std::min(e.serial.size(), sizeof device.node.SerialNumber));
        }
        if (e.kind == at::open_without_strings || e.kind == at::open_with_strings) {
            device.node.Flags = FT_FLAGS_OPENED;
        }
        device.board_index = strings && e.kind != at::other ? index++ : -1;
        devices.push_back(device);
    }
    return devices;
}

std::vector<std::string> named(const std::vector<board_target>& boards) {
    std::vector<std::string> names;
    for (const board_target& board : boards) {
        names.push_back(std::to_string(board.location) + ":" + board.serial);
    }
    return names;
}

// What one reading changed: "left ...", "arrived ..." and the messages, in that order.
std::vector<std::string> told(const station_sockets::changes& changes) {
    std::vector<std::string> lines;
    for (const std::string& name : named(changes.left)) {
        lines.push_back("left " + name);
    }
    for (const std::string& name : named(changes.arrived)) {
        lines.push_back("arrived " + name);
    }
    lines.insert(lines.end(), changes.messages.begin(), changes.messages.end());
    return lines;
}

using lines = std::vector<std::string>;

TEST(StationSockets, BoardsArriveOnceAndLeaveWhenTheirSocketEmptiesOrChanges) {
    station_sockets sockets;
    EXPECT_EQ(told(sockets.read(reading({}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{3, "A1"}}))), lines{"arrived 3:A1"});
    // One that stays is not programmed again while others come.
    EXPECT_EQ(told(sockets.read(reading({{3, "A1"}, {5, "B2"}}))), lines{"arrived 5:B2"});
    EXPECT_EQ(told(sockets.read(reading({{5, "B2"}, {3, "A1"}}))), lines{});
    // Pulled out, then put back: a new arrival, once three readings in a row missed it.
    EXPECT_EQ(told(sockets.read(reading({{5, "B2"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{5, "B2"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{5, "B2"}}))), lines{"left 3:A1"});
    EXPECT_EQ(told(sockets.read(reading({{5, "B2"}, {3, "A1"}}))), lines{"arrived 3:A1"});
    // Another board in the same socket between two readings.
    EXPECT_EQ(told(sockets.read(reading({{5, "C3"}, {3, "A1"}}))),
              (lines{"left 5:B2", "arrived 5:C3"}));
    // Another kind of bridge in the socket is no board.
    EXPECT_EQ(told(sockets.read(reading({{5, "C3"}, {3, "O9", at::other}}))), lines{"left 3:A1"});
}

TEST(StationSockets, ABoardBeingProgrammedStaysTillItsRunEndsWhateverTheListSays) {
    station_sockets sockets;
    ASSERT_EQ(told(sockets.read(reading({{3, "A1"}}))), lines{"arrived 3:A1"});
    sockets.started(3);
    EXPECT_EQ(sockets.running(), 1u);
    // Listed as open, without its strings, or with them: the station's own board.
    EXPECT_EQ(told(sockets.read(reading({{3, "", at::open_without_strings}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{3, "A1", at::open_with_strings}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{3, "A1"}}))), lines{});
    // Pulled out during its run: it leaves after its result, and a board in its socket waits.
    EXPECT_EQ(told(sockets.read(reading({}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{3, "B2"}}))), lines{});
    EXPECT_EQ(named(sockets.ended(3, false)), lines{"3:A1"});
    EXPECT_EQ(sockets.running(), 0u);
    EXPECT_EQ(told(sockets.read(reading({{3, "B2"}}))), lines{"arrived 3:B2"});
    sockets.started(3);
    EXPECT_EQ(sockets.ended(3, false), std::vector<board_target>{});
    EXPECT_EQ(told(sockets.read(reading({{3, "B2"}}))), lines{}) << "programmed once";
}

// One step of a socket's story: a reading, the start of the board's run, or its end, with what
// the step tells.
struct step {
    enum { read, start, end, end_unplugged } what = read;
    std::vector<at> shown;
    lines told_lines;
};

const std::vector<at> A1_IN = {{3, "A1"}};
const std::vector<at> A1_HELD = {{3, "", at::open_without_strings}};
const std::vector<at> EMPTY = {};

step reads(std::vector<at> shown, lines expected = {}) {
    return {step::read, std::move(shown), std::move(expected)};
}

TEST(StationSockets, ABoardLeavesAfterThreeEmptyReadingsAnotherBridgeOrADisconnection) {
    const step arrives = reads(A1_IN, {"arrived 3:A1"});
    const step starts = {step::start, {}, {}};
    const step ends = {step::end, {}, {}};
    const struct {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"one or two readings that miss a board are no departure",
         {arrives, reads(EMPTY), reads(EMPTY), reads(A1_IN), reads(EMPTY), reads(EMPTY),
          reads(EMPTY, {"left 3:A1"}), reads(A1_IN, {"arrived 3:A1"})}},
        {"missed during its run and back before it ended: the same board",
         {arrives, starts, reads(EMPTY), reads(EMPTY), reads(A1_IN), ends, reads(EMPTY),
          reads(EMPTY), reads(A1_IN)}},
        {"missed throughout its run and still after it",
         {arrives, starts, reads(EMPTY), reads(EMPTY), reads(EMPTY), reads(EMPTY), ends,
          reads(EMPTY, {"left 3:A1"})}},
        {"missed throughout its run but back after it: those readings do not count",
         {arrives, starts, reads(EMPTY), reads(EMPTY), reads(EMPTY), ends, reads(A1_IN),
          reads(EMPTY), reads(EMPTY), reads(EMPTY, {"left 3:A1"})}},
        {"two readings in its run and one after it",
         {arrives, starts, reads(A1_HELD), reads(EMPTY), reads(EMPTY), ends,
          reads(EMPTY, {"left 3:A1"})}},
        {"a run that ended disconnected has left, even if the list still shows it",
         {arrives,
          starts,
          reads(A1_HELD),
          {step::end_unplugged, {}, {"left 3:A1"}},
          reads(A1_IN, {"arrived 3:A1"})}},
        {"another bridge in its socket at once",
         {arrives, reads({{3, "O9", at::other}}, {"left 3:A1"})}},
        {"another board in its socket at once, after the run if it runs",
         {arrives,
          starts,
          reads({{3, "B2"}}),
          {step::end, {}, {"left 3:A1"}},
          reads({{3, "B2"}}, {"arrived 3:B2"})}},
    };
    for (const auto& c : cases) {
        station_sockets sockets;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const step& s = c.steps[i];
            lines got;
            switch (s.what) {
                case step::read:
                    got = told(sockets.read(reading(s.shown)));
                    break;
                case step::start:
                    sockets.started(3);
                    break;
                case step::end:
                case step::end_unplugged:
                    for (const std::string& name :
                         named(sockets.ended(3, s.what == step::end_unplugged))) {
                        got.push_back("left " + name);
                    }
                    break;
            }
            EXPECT_EQ(got, s.told_lines) << c.name << ", step " << i;
        }
    }
}

TEST(StationSockets, ABoardThatAReadingMissedStillHoldsItsSerialNumber) {
    const std::string twins =
        "ERROR: Two boards report serial number T7; give each its own serial number";
    station_sockets sockets;
    ASSERT_EQ(told(sockets.read(reading({{1, "T7"}}))), lines{"arrived 1:T7"});
    // Opened by its serial number, the board in socket 3 might be the one in socket 1.
    EXPECT_EQ(told(sockets.read(reading({{3, "T7"}}))), lines{twins});
    EXPECT_EQ(told(sockets.read(reading({{3, "T7"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{3, "T7"}}))), (lines{"left 1:T7", "arrived 3:T7"}));
}

TEST(StationSockets, ABoardPassedOverLeavesUntold) {
    station_sockets sockets;
    ASSERT_EQ(told(sockets.read(reading({{3, "A1"}, {5, "B2"}}))),
              (lines{"arrived 3:A1", "arrived 5:B2"}));
    sockets.passed_over(5);
    EXPECT_EQ(told(sockets.read(reading({}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({}))), lines{"left 3:A1"});
}

TEST(StationSockets, BoardsThatShareASerialNumberWaitUntilOnlyOneIsLeft) {
    const std::string twins =
        "ERROR: Two boards report serial number T7; give each its own serial number";
    station_sockets sockets;
    EXPECT_EQ(told(sockets.read(reading({{1, "T7"}, {2, "A1"}, {3, "T7"}}))),
              (lines{"arrived 2:A1", twins}));
    EXPECT_EQ(told(sockets.read(reading({{1, "T7"}, {2, "A1"}, {3, "T7"}}))), lines{})
        << "named once";
    EXPECT_FALSE(sockets.read(reading({{1, "T7"}, {2, "A1"}, {3, "T7"}})).refused) << "named once";
    EXPECT_TRUE(station_sockets().read(reading({{1, "T7"}, {3, "T7"}})).refused);
    // Once the one in socket 1 has left.
    EXPECT_EQ(told(sockets.read(reading({{2, "A1"}, {3, "T7"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{2, "A1"}, {3, "T7"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{2, "A1"}, {3, "T7"}}))), (lines{"arrived 3:T7"}));
    sockets.started(3);
    // A board that reports the serial number of one being programmed waits too.
    EXPECT_EQ(
        told(sockets.read(reading({{1, "T7"}, {2, "A1"}, {3, "", at::open_without_strings}}))),
        lines{twins});
    sockets.ended(3, false);
    EXPECT_EQ(told(sockets.read(reading({{1, "T7"}, {2, "A1"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{1, "T7"}, {2, "A1"}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{1, "T7"}, {2, "A1"}}))),
              (lines{"left 3:T7", "arrived 1:T7"}));
}

// "location:serial" of each refused board, and "@location" of its twin.
std::vector<std::string> refused(const station_sockets& sockets) {
    std::vector<std::string> boards;
    for (const station_sockets::refusal& r : sockets.refused()) {
        boards.push_back(std::to_string(r.board.location) + ":" + r.board.serial +
                         (r.twin ? "@" + std::to_string(r.twin->location) : ""));
    }
    return boards;
}

// The refused boards for as long as they are there: twins, a twin of a board being programmed,
// a board without a serial number.
TEST(StationSockets, TellWhichBoardsAreRefusedWhileTheyStay) {
    station_sockets sockets;
    sockets.read(reading({{1, "T7"}, {2, "A1"}, {3, "T7"}, {4, ""}}));
    EXPECT_EQ(refused(sockets), (lines{"1:T7@3", "3:T7@1", "4:"}));
    sockets.read(reading({{2, "A1"}, {3, "T7"}, {4, ""}}));
    EXPECT_EQ(refused(sockets), (lines{"1:T7@3", "3:T7@1", "4:"})) << "one reading missed it";
    sockets.read(reading({{2, "A1"}, {3, "T7"}, {4, ""}}));
    sockets.read(reading({{2, "A1"}, {3, "T7"}, {4, ""}}));
    EXPECT_EQ(refused(sockets), (lines{"4:"})) << "the one left is taken";
    sockets.started(3);
    sockets.read(reading({{1, "T7"}, {2, "A1"}, {3, "", at::open_without_strings}}));
    EXPECT_EQ(refused(sockets), (lines{"1:T7@3", "4:"}))
        << "its twin is being programmed, and one reading missed the board in socket 4";
    sockets.ended(3, false);
    for (int i = 0; i < EMPTY_READINGS_TO_LEAVE; ++i) {
        sockets.read(reading({{2, "A1"}}));
    }
    EXPECT_EQ(refused(sockets), lines{});
}

TEST(StationSockets, ABoardWithoutASerialNumberIsNamedOnceForEachArrival) {
    const std::string skipped =
        "WARNING: The board at location 4 reports no serial number and is skipped";
    station_sockets sockets;
    EXPECT_EQ(told(sockets.read(reading({{4, ""}}))), lines{skipped});
    EXPECT_EQ(told(sockets.read(reading({{4, ""}}))), lines{});
    // A board that never arrived does not leave either; one missed by a reading is the same.
    EXPECT_EQ(told(sockets.read(reading({}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{4, ""}}))), lines{});
    for (int i = 0; i < EMPTY_READINGS_TO_LEAVE; ++i) {
        EXPECT_EQ(told(sockets.read(reading({}))), lines{});
    }
    EXPECT_EQ(told(sockets.read(reading({{4, ""}}))), lines{skipped});
}

TEST(StationSockets, OnlyTheWatchedSocketsAndNotWhatAnotherProgramHolds) {
    station_sockets sockets({3, 7});
    EXPECT_EQ(told(sockets.read(reading({{1, "A1"}, {3, "B2"}, {7, "C3", at::open_with_strings}}))),
              lines{"arrived 3:B2"});
    // A board that another program opens stays as it was, neither gone nor new.
    EXPECT_EQ(told(sockets.read(reading({{3, "", at::open_without_strings}}))), lines{});
    EXPECT_EQ(told(sockets.read(reading({{3, "B2"}}))), lines{});
}

}  // namespace
