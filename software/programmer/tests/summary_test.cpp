// The end of a several-board run: the summary lines, the status, and the failure line kept.
#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "report/tagged_lines.h"

namespace {

TEST(Summary, OneLinePerBoardThenTheCount) {
    struct {
        std::vector<board_outcome> outcomes;
        std::string text;
        int status;
    } const cases[] = {
        {{{"A1", 0, ""}, {"B2", 0, ""}},
         "[A1] programmed\n[B2] programmed\n2 of 2 boards programmed\n",
         0},
        {{{"A1", 0, ""},
          {"B2", -101, "ERROR: Invalid bootloader image. res: -1"},
          {"C3", -1, "ERROR: Error writing data. Flashing operation aborted. -1"}},
         "[A1] programmed\n"
         "[B2] failed (status -101): ERROR: Invalid bootloader image. res: -1\n"
         "[C3] failed (status -1): ERROR: Error writing data. Flashing operation aborted. -1\n"
         "1 of 3 boards programmed\n",
         -101},
        {{{"A1", -100, ""}}, "[A1] failed (status -100)\n0 of 1 boards programmed\n", -100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summary_text(c.outcomes), c.text);
        EXPECT_EQ(overall_status(c.outcomes), c.status) << c.text;
    }
}

TEST(OutcomeReport, KeepsTheFirstLineOfTheFailureAndPassesEverythingOn) {
    captured_output out;
    prefixed_report form("A1", out.writer());
    board_outcome outcome{"A1", 0, ""};
    outcome_report report(form, outcome);
    report.message(out_stream::output, message_kind::normal, "Programmed size: 5004\n");
    report.message(out_stream::error, message_kind::warning, "WARNING: more bytes\nmight\n");
    report.chunk_taken(1251, 1251);
    report.message(out_stream::error, message_kind::failure,
                   "p.cpp:9:main(): Error accessing \tregister\n Please retry.\n     contact");
    report.message(out_stream::error, message_kind::failure, "ERROR: a later one\n");
    report.finished(-200);

    EXPECT_EQ(outcome.failure, "p.cpp:9:main(): Error accessing \tregister");
    EXPECT_EQ(out.on(out_stream::output), "[A1] Programmed size: 5004\n[A1] Progress: 100%\n");
    EXPECT_EQ(out.on(out_stream::error),
              "[A1] WARNING: more bytes\n[A1] might\n[A1] p.cpp:9:main(): Error accessing "
              "\tregister\n[A1]  Please retry.\n[A1]      contact\n[A1] ERROR: a later one\n");
}

}  // namespace
