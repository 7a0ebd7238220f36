// Sockets that go bad, as a table of runs that end in them: which failures count, which runs
// start a socket afresh, and when the warning is due.
#include "socket_health/failure_streaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The default of one attempt matters: the same status with no attempts, as in UNTOUCHED, does not
// count as a failure of the socket.
board_outcome ended_with(int status, int attempts = 1) {
    board_outcome outcome;
    outcome.status = status;
    outcome.attempts = attempts;
    return outcome;
}

const board_outcome PROGRAMMED = ended_with(0);
const board_outcome PROGRAMMED_ON_RETRY = ended_with(0, 2);
const board_outcome FAILED = ended_with(-1);
const board_outcome NOT_IN_BOOTLOADER = ended_with(-101);
const board_outcome REGISTERS_FAILED = ended_with(-200);
// Does not count by itself, but the same status from unplugged(-100) does: there the disconnected
// flag decides.
const board_outcome NOT_OPENED = ended_with(-100);
const board_outcome UNTOUCHED = ended_with(-1, 0);

board_outcome interrupted() {
    board_outcome outcome = ended_with(130);
    outcome.interrupted = true;
    return outcome;
}

board_outcome unplugged(int status) {
    board_outcome outcome = ended_with(status);
    outcome.disconnected = true;
    return outcome;
}

// One step of a case. The steps build on each other, so a changed or moved run can alter the
// warnings expected after it.
struct run {
    uint32_t location;
    std::string serial;
    board_outcome outcome;
    size_t warning;  // what ended() returns: the failures, when the socket just went bad
};

TEST(FailureStreaks, WarnOnceWhenThreeDifferentBoardsFailInASocketInARow) {
    // The warning depends on different serial numbers, not on runs. In the second case A, A, B, A,
    // B, C make 1, 1, 2, 2, 2 and 3 different boards, so only the sixth run returns 3.
    const struct {
        const char* what;
        std::vector<run> runs;
    } cases[] = {
        {"three different boards, each failure of a kind that counts",
         {{3, "A", NOT_IN_BOOTLOADER, 0}, {3, "B", FAILED, 0}, {3, "C", REGISTERS_FAILED, 3}}},
        {"a board that fails again counts once",
         {{3, "A", FAILED, 0},
          {3, "A", FAILED, 0},
          {3, "B", FAILED, 0},
          {3, "A", FAILED, 0},
          {3, "B", FAILED, 0},
          {3, "C", FAILED, 3}}},
        {"a programmed board starts the socket afresh, on a retry too",
         {{3, "A", FAILED, 0},
          {3, "B", FAILED, 0},
          {3, "D", PROGRAMMED, 0},
          {3, "C", FAILED, 0},
          {3, "E", FAILED, 0},
          {3, "F", PROGRAMMED_ON_RETRY, 0},
          {3, "A", FAILED, 0},
          {3, "B", FAILED, 0},
          {3, "C", FAILED, 3}}},
        {"once, and again only after a board there was programmed",
         {{3, "A", FAILED, 0},
          {3, "B", FAILED, 0},
          {3, "C", FAILED, 3},
          {3, "D", FAILED, 0},
          {3, "E", FAILED, 0},
          {3, "P", PROGRAMMED, 0},
          {3, "X", FAILED, 0},
          {3, "Y", FAILED, 0},
          {3, "Z", FAILED, 3}}},
        {"interruptions, untouched boards and other failures neither count nor start afresh",
         {{3, "A", FAILED, 0},
          {3, "B", interrupted(), 0},
          {3, "C", UNTOUCHED, 0},
          {3, "D", NOT_OPENED, 0},
          {3, "B", FAILED, 0},
          {3, "C", FAILED, 3}}},
        {"a disconnection counts, whatever the step that failed",
         {{3, "A", unplugged(-100), 0}, {3, "B", unplugged(-1), 0}, {3, "C", FAILED, 3}}},
        {"each socket counts its own",
         {{3, "A", FAILED, 0},
          {4, "B", FAILED, 0},
          {3, "C", FAILED, 0},
          {4, "D", FAILED, 0},
          {3, "B", FAILED, 3},
          {4, "E", FAILED, 3}}},
    };
    for (const auto& c : cases) {
        // A new object for each case, because they all reuse socket 3 and many of the same serial
        // numbers; a shared one would carry streaks over.
        failure_streaks streaks;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            const run& r = c.runs[i];
            // The call changes the streak, so it must happen exactly once per run and in the
            // table's order. The message counts runs from 1.
            EXPECT_EQ(streaks.ended(r.location, r.serial, r.outcome), r.warning)
                << c.what << ", run " << i + 1;
        }
    }
}

TEST(FailureStreaks, ASocketStaysBadUntilABoardThereIsProgrammed) {
    failure_streaks streaks;
    // The third board turns socket 3 bad and the fourth, D, must not undo that. Socket 4 is asked
    // after each failure to show that it stays unaffected.
    for (const char* serial : {"A", "B", "C", "D"}) {
        streaks.ended(3, serial, FAILED);
        EXPECT_FALSE(streaks.bad(4));
    }
    EXPECT_TRUE(streaks.bad(3));
    // An interrupted run says nothing about the socket, so it neither clears the bad state nor
    // adds to it; the programmed run of the same board below does clear it.
    streaks.ended(3, "E", interrupted());
    EXPECT_TRUE(streaks.bad(3));
    streaks.ended(3, "E", PROGRAMMED);
    EXPECT_FALSE(streaks.bad(3));
    // Socket 7 has had no run at all, and asking about it must answer false.
    EXPECT_FALSE(streaks.bad(7));
}

}  // namespace
