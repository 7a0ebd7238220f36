// The end of a several-board run: the summary lines and the status.
#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runs/several_boards.h"

namespace {

// Sets only the status and the failure text and leaves every other field at the default of
// board_outcome. The helpers below build on it and add one flag each.
board_outcome ended(int status, const std::string& failure = "") {
    board_outcome outcome;
    outcome.status = status;
    outcome.failure = failure;
    return outcome;
}

// The flag matters to the expected line: for such a board the summary shows the later line about
// the disconnection, without its "ERROR: ", where a plain failure shows its first line as it
// stands.
board_outcome unplugged(int status, const std::string& failure) {
    board_outcome outcome = ended(status, failure);
    outcome.disconnected = true;
    return outcome;
}

// Carries a failure text as well as the flag, so the row that uses it shows that the flag wins:
// the line reads "[7 A1] interrupted", with neither status nor text.
board_outcome interrupted() {
    board_outcome outcome = ended(INTERRUPTED_STATUS, "ERROR: Interrupted.\n");
    outcome.interrupted = true;
    return outcome;
}

TEST(Summary, OneLinePerBoardThenTheCount) {
    using results = std::vector<std::pair<std::string, board_outcome>>;
    // Each row checks both results for the same boards. With statuses 0, -101 and -1 the overall
    // status is -101, so neither a success before it nor a different failure after it hides that
    // failure.
    struct {
        results boards;
        std::string text;
        int status;
    } const cases[] = {
        {{{"[A1]", ended(0)}, {"[B2]", ended(0)}},
         "[A1] programmed\n[B2] programmed\n2 of 2 boards programmed\n",
         0},
        {{{"[A1]", ended(0)},
          {"[B2]", ended(-101, "ERROR: Invalid bootloader image. res: -1\n")},
          {"[C3]", ended(-1, "ERROR: Error writing data. Flashing operation aborted. -1\n")}},
         "[A1] programmed\n"
         "[B2] failed (status -101): ERROR: Invalid bootloader image. res: -1\n"
         "[C3] failed (status -1): ERROR: Error writing data. Flashing operation aborted. -1\n"
         "1 of 3 boards programmed\n",
         -101},
        // One line of a failure that took several: the first.
        {{{"[A1]", ended(-200, "p.cpp:9:main(): Error accessing \tregister\n Please retry.")}},
         "[A1] failed (status -200): p.cpp:9:main(): Error accessing \tregister\n"
         "0 of 1 board programmed\n",
         -200},
        {{{"[A1]", ended(-100)}}, "[A1] failed (status -100)\n0 of 1 board programmed\n", -100},
        // Not the bridge's status check, but what happened.
        {{{"[A1]", unplugged(-1,
                             "p.cpp:9:main(): status(0x1e) \t!= FT_OK\n"
                             "ERROR: The board was disconnected during programming.\n")},
          {"[B2]", ended(0)}},
         "[A1] failed (status -1): The board was disconnected during programming.\n"
         "[B2] programmed\n1 of 2 boards programmed\n",
         -1},
        {{{"[7 A1]", interrupted()}, {"[8 B2]", ended(0)}},
         "[7 A1] interrupted\n[8 B2] programmed\n1 of 2 boards programmed\n",
         INTERRUPTED_STATUS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary_text(c.boards), c.text);
        std::vector<board_outcome> outcomes;
        // overall_status takes the outcomes without their tags, so they are copied out in board
        // order.
        for (const auto& [tag, outcome] : c.boards) {
            outcomes.push_back(outcome);
        }
        EXPECT_EQ(overall_status(outcomes), c.status) << c.text;
    }
}

TEST(Counted, TheNounAgreesWithTheCount) {
    // Zero takes the plural, and the "s" goes at the end of the whole phrase, as "2 more sockets"
    // shows.
    EXPECT_EQ(counted(0, "board"), "0 boards");
    EXPECT_EQ(counted(1, "board"), "1 board");
    EXPECT_EQ(counted(2, "more socket"), "2 more sockets");
}

}  // namespace
