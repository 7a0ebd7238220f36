// The station's forms: the lines it adds to a several-board run's, and its rows on a terminal.
#include "report/station_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "modelled_screen.h"

namespace {

// Drives the two forms of a station's events, plain lines and a redrawn block of rows, and checks
// what they write or would show. Both take the calls in the order of a board's stay: arrived, a
// board form for its progress, ended with the new counts, left, and finished at the very end.
// Lines are compared as whole text for each stream. Rows are mostly read through compose, which
// returns the block for a given width and height, so those checks need not wait for a redraw.
board_label socket(const std::string& serial, uint32_t location,
                   std::optional<std::string> slot = std::nullopt) {
    return {serial, location, std::move(slot), true};
}

// Leaves the outcome's interrupted flag alone; the tests that need a stopped run set it
// themselves, next to INTERRUPTED_STATUS.
board_outcome ended(int status, const std::string& failure = "") {
    board_outcome outcome;
    outcome.status = status;
    outcome.failure = failure;
    return outcome;
}

TEST(StationLines, TellArrivalsResultsWithTheCountsAndDepartures) {
    captured_output out;
    station_lines lines(out.writer());
    const board_label a3 = socket("VK1", 3, "A3");
    const board_label b7 = socket("VK2", 7);
    lines.arrived(a3);
    // The form is made for one label and puts it before its messages, so the caller passes the
    // bare text.
    std::unique_ptr<board_events> form = lines.board_form(a3);
    form->message(out_stream::output, message_kind::normal, "Programming done\n");
    lines.ended(a3, ended(0), {1, 0});
    lines.arrived(b7);
    // The failure text brings its own line break, and the expected output shows that no second one
    // is added before the counts.
    lines.ended(b7, ended(-101, "ERROR: Invalid bootloader image. res: -1\n"), {1, 1});
    lines.left(a3);
    // The departure was written after the last counts line, so the counts are repeated to be the
    // last thing on the output.
    lines.finished({1, 1});
    EXPECT_EQ(out.on(out_stream::output),
              "[A3 VK1] arrived\n[A3 VK1] Programming done\n[A3 VK1] programmed\n"
              "1 programmed, 0 failed\n[7 VK2] arrived\n"
              "[7 VK2] failed (status -101): ERROR: Invalid bootloader image. res: -1\n"
              "1 programmed, 1 failed\n[A3 VK1] left\n1 programmed, 1 failed\n");
}

TEST(StationLines, WriteTheCountsLastOnlyWhenSomethingCameAfterThem) {
    captured_output out;
    station_lines lines(out.writer());
    lines.ended(socket("VK1", 3), ended(0), {1, 0});
    // This message goes to standard error, so the counts are still the last line on standard
    // output and finished adds nothing there.
    lines.message(out_stream::error, "Finishing 0 boards; press Ctrl-C again to stop them now\n");
    lines.finished({1, 0});
    EXPECT_EQ(out.on(out_stream::output), "[3 VK1] programmed\n1 programmed, 0 failed\n");
}

constexpr char TABLE[] = "Socket  Programmed  Failed\nA3      1           1\n";

TEST(StationLines, WarnOfABadSocketOnStandardErrorAndEndWithTheTableBeforeTheCounts) {
    // With or without a line after the last counts line: the table always comes between.
    for (const bool message_last : {false, true}) {
        captured_output out;
        station_lines lines(out.writer());
        const board_label a3 = socket("VK1", 3, "A3");
        lines.ended(a3, ended(-1, "ERROR: x\n"), {1, 1});
        // The number of failures is given by the caller and only worded here: one failed result
        // was reported above, yet the warning says 3.
        lines.socket_went_bad(a3, 3);
        if (message_last) {
            lines.left(a3);
        }
        // The table has to be handed over before finished, which writes the closing counts below
        // it.
        lines.socket_table(TABLE);
        lines.finished({1, 1});
        EXPECT_EQ(out.on(out_stream::error),
                  "WARNING: Socket A3 failed 3 boards in a row; check the fixture\n");
        const std::string output = out.on(out_stream::output);
        const std::string end = std::string(TABLE) + "1 programmed, 1 failed\n";
        // If the output were shorter than the expected end, the subtraction below would wrap
        // around and substr would throw, so the test stops here instead.
        ASSERT_GE(output.size(), end.size()) << output;
        EXPECT_EQ(output.substr(output.size() - end.size()), end) << output;
        // find gives the first counts line, which must start right after the failure: "ERROR: x"
        // has 8 characters and its line break makes 9.
        EXPECT_EQ(output.find("1 programmed, 1 failed\n"), output.find("ERROR: x") + 9)
            << "the result's own counts line stays: " << output;
    }
}

// The rows' output for a terminal `columns` wide and `rows` high, colours on or off, the time of
// day always 14:03.
rows_output terminal(captured_output& out, int columns, int rows, bool colour_on = false) {
    // The sizes are captured by value because the lambdas are called after this function has
    // returned and its parameters are gone. The "#" is the character that fills the bars, as the
    // expected rows show.
    return {out.writer(),
            {[=] { return columns; }, [=] { return rows; }, {}},
            "#",
            {colour_on, colour_on}};
}

clock_text at_14_03() {
    return [] { return std::string("14:03"); };
}

TEST(StationLines, ColourResultsAndWarningsOnlyOnTheStreamsThatTakeThem) {
    // Exactly one of the two streams takes colours in each round, so a form that used one setting
    // for both would fail in either round.
    for (const bool output : {false, true}) {
        captured_output out;
        station_lines lines(out.writer(), {output, !output});
        const board_label a3 = socket("VK1", 3, "A3");
        std::unique_ptr<board_events> form = lines.board_form(a3);
        form->message(out_stream::error, message_kind::warning, "WARNING: more bytes\n");
        lines.ended(a3, ended(0), {1, 0});
        lines.ended(a3, ended(-1, "ERROR: x\n"), {1, 1});
        lines.message(out_stream::error, "WARNING: The board at location 9 reports no serial\n");
        board_outcome stopped = ended(INTERRUPTED_STATUS);
        // With the flag set, the result reads "interrupted" and shows no status, though the counts
        // passed in still include it as failed.
        stopped.interrupted = true;
        lines.ended(a3, stopped, {1, 2});
        // Only the result word is coloured: 32 is green, 31 red and 33 yellow, and 39 goes back to
        // the default text colour. The status and the failure text stay plain.
        const std::string on_output =
            output
                ? "[A3 VK1] \x1b[32mprogrammed\x1b[39m\n1 programmed, 0 failed\n"
                  "[A3 VK1] \x1b[31mfailed\x1b[39m (status -1): ERROR: x\n1 programmed, 1 failed\n"
                  "[A3 VK1] \x1b[33minterrupted\x1b[39m\n1 programmed, 2 failed\n"
                : "[A3 VK1] programmed\n1 programmed, 0 failed\n"
                  "[A3 VK1] failed (status -1): ERROR: x\n1 programmed, 1 failed\n"
                  "[A3 VK1] interrupted\n1 programmed, 2 failed\n";
        EXPECT_EQ(out.on(out_stream::output), on_output);
        // Just the word WARNING takes the colour, both behind a board's label and in a message
        // that belongs to no board.
        const std::string warning = !output ? "\x1b[33mWARNING\x1b[39m" : "WARNING";
        EXPECT_EQ(out.on(out_stream::error), "[A3 VK1] " + warning + ": more bytes\n" + warning +
                                                 ": The board at location 9 reports no serial\n");
    }
}

TEST(StationRowsCompose, ShowEverySocketInLocationOrderUnderTheCounts) {
    captured_output out;
    station_rows rows(100, terminal(out, 60, 24), at_14_03());
    // Socket 7 arrives before socket 3 on purpose, so the order of the rows cannot come from the
    // order of arrival.
    rows.arrived(socket("VK2", 7));
    rows.arrived(socket("VK1", 3, "A3"));
    // The form lives only for this statement. The 50% below shows that the progress is kept by the
    // rows and not by the form.
    rows.board_form(socket("VK1", 3, "A3"))->chunk_taken(50, 100);
    rows.ended(socket("VK2", 7), ended(-101), {0, 1});
    rows.running(1, false);
    rows.arrived(socket("VK3", 9));
    rows.left(socket("VK3", 9));
    const std::vector<std::string> lines = rows.compose(60, 24);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "0 programmed, 1 failed; programming 1 board");
    // 29 characters cover the label and the state: "A3 VK1  " takes 8, and the longest state here,
    // "failed (status -101)", takes 20 and a blank. The width of the bar is left out of the
    // comparison.
    EXPECT_EQ(lines[1].substr(0, 29), "A3 VK1  starting             ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 4), " 50%");
    EXPECT_EQ(lines[2].substr(0, 29), "7  VK2  failed (status -101) ");
    EXPECT_EQ(lines[3], "9       empty");
    // The second argument turns "programming" into "finishing"; the number of boards is shown as
    // given.
    rows.running(2, true);
    EXPECT_EQ(rows.compose(60, 24)[0], "0 programmed, 1 failed; finishing 2 boards");
    rows.finished({0, 1});
}

TEST(StationRows, ShowHowLongABoardHasWaitedAndWarnAboveTheRows) {
    captured_output out;
    station_rows rows(100, terminal(out, 60, 24), at_14_03());
    const board_label a3 = socket("VK1", 3, "A3");
    rows.arrived(a3);
    std::unique_ptr<board_events> form = rows.board_form(a3);
    form->step(run_step::programming);
    // A wait takes the place of the step in the row, and waiting(0) below brings the step back.
    form->waiting(42);
    EXPECT_EQ(rows.compose(60, 24).at(1).substr(0, 29), "A3 VK1  waiting 42 s         ");
    // The stall is written to standard error as a line of its own, with the board's label before
    // it.
    form->stalled(60);
    form->waiting(0);
    EXPECT_EQ(rows.compose(60, 24).at(1).substr(0, 29), "A3 VK1  programming          ");
    // The board ends while it is still shown as waiting, so the result has to replace the waiting
    // text.
    form->waiting(70);
    rows.ended(a3, ended(-200), {0, 1});
    EXPECT_EQ(rows.compose(60, 24).at(1).substr(0, 29), "A3 VK1  failed (status -200) ");
    rows.finished({0, 1});
    EXPECT_EQ(out.on(out_stream::error),
              "[A3 VK1] WARNING: The board has made no progress for 60 s\n");
}

TEST(StationRowsCompose, PutTheBoardsBeingProgrammedAndTheLatestResultsFirstWhenRowsDoNotFit) {
    captured_output out;
    station_rows rows(100, terminal(out, 60, 6), at_14_03());
    for (uint32_t location = 1; location <= 6; ++location) {
        rows.arrived(socket("VK" + std::to_string(location), location));
    }
    // Sockets 1 and 2 now have results and 4 is emptied next, which leaves 3, 5 and 6 as the
    // boards still being programmed. The 3 passed to running only feeds the counts line.
    rows.ended(socket("VK1", 1), ended(0), {1, 0});
    rows.ended(socket("VK2", 2), ended(0), {2, 0});
    rows.left(socket("VK4", 4));
    rows.running(3, true);
    // Six lines: the counts, three rows and the count of those left out, one line kept free.
    const std::vector<std::string> lines = rows.compose(60, 6);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "2 programmed, 0 failed; finishing 3 boards");
    EXPECT_EQ(lines[1].substr(0, 5), "3 VK3");
    EXPECT_EQ(lines[2].substr(0, 5), "5 VK5");
    EXPECT_EQ(lines[3].substr(0, 5), "6 VK6");
    EXPECT_EQ(lines[4], "(3 more sockets)");
    // One line more makes room for one row more. It goes to socket 2, whose result came after that
    // of socket 1, and leaves out socket 1 and the empty socket 4.
    const std::vector<std::string> taller = rows.compose(60, 7);
    ASSERT_EQ(taller.size(), 6u);
    EXPECT_EQ(taller[4].substr(0, 5), "2 VK2") << "the latest result first";
    EXPECT_EQ(taller[5], "(2 more sockets)");
    // When all fit, every socket in location order.
    const std::vector<std::string> all = rows.compose(60, 9);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[1].substr(0, 5), "1 VK1");
    EXPECT_EQ(all[4], "4      empty");
    rows.finished({2, 0});
}

// A board keeps its coloured result while it stays; once it is pulled out, its socket shows the
// last result there in grey, with its time.
TEST(StationRowsCompose, KeepTheResultUntilTheBoardLeavesThenShowTheLastOneInGrey) {
    captured_output out;
    station_rows rows(100, terminal(out, 60, 24, true), at_14_03());
    rows.arrived(socket("VK1", 1));
    rows.arrived(socket("VK2", 2));
    rows.arrived(socket("VK3", 3));
    rows.ended(socket("VK1", 1), ended(0), {1, 0});
    rows.ended(socket("VK2", 2), ended(-101), {1, 1});
    board_outcome stopped = ended(INTERRUPTED_STATUS);
    stopped.interrupted = true;
    rows.ended(socket("VK3", 3), stopped, {1, 2});
    std::vector<std::string> lines = rows.compose(60, 24);
    // The lengths count the colour codes too, 5 characters each: 7 for the label, 5, 4 for "done"
    // and 5 make 21.
    EXPECT_EQ(lines[1].substr(0, 21), "1 VK1  \x1b[32mdone\x1b[39m");
    EXPECT_EQ(lines[2].substr(0, 37), "2 VK2  \x1b[31mfailed (status -101)\x1b[39m");
    EXPECT_EQ(lines[3].substr(0, 28), "3 VK3  \x1b[33minterrupted\x1b[39m");
    for (uint32_t location = 1; location <= 3; ++location) {
        rows.left(socket("VK" + std::to_string(location), location));
    }
    lines = rows.compose(60, 24);
    // The status number is dropped once the board has left, and "empty," stays outside the grey.
    // No serial number is left in any row, so their column closes up.
    EXPECT_EQ(lines[1], "1  empty, \x1b[90mlast done 14:03\x1b[39m");
    EXPECT_EQ(lines[2], "2  empty, \x1b[90mlast failed 14:03\x1b[39m");
    EXPECT_EQ(lines[3], "3  empty, \x1b[90mlast interrupted 14:03\x1b[39m");
    rows.finished({1, 2});
}

// A refused board has a row that says why for as long as it stays; once its twin is gone it is
// a board like any other.
TEST(StationRowsCompose, GiveRefusedBoardsARowWhileTheyStay) {
    captured_output out;
    station_rows rows(100, terminal(out, 60, 24, true), at_14_03());
    rows.arrived(socket("TWIN", 7, "A7"));
    // Each entry is a refused board with its twin, or with none when it has no serial number. The
    // twin is named by its slot, A7, and not by its location.
    rows.refused({{socket("TWIN", 3), socket("TWIN", 7, "A7")}, {socket("", 5), std::nullopt}});
    std::vector<std::string> lines = rows.compose(60, 24);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "3  TWIN  \x1b[33mrefused: serial also at A7\x1b[39m");
    EXPECT_EQ(lines[2], "5        \x1b[33mrefused: no serial number\x1b[39m");
    EXPECT_EQ(lines[3].substr(0, 18), "A7 TWIN  starting ");
    // The twin leaves; the board at 3 is then taken, and the one without a serial number stays.
    rows.left(socket("TWIN", 7, "A7"));
    rows.arrived(socket("TWIN", 3));
    // Each call passes the whole set of refused boards. Socket 3 is no longer in it and shows its
    // arrival, and the empty set further down clears socket 5 as well.
    rows.refused({{socket("", 5), std::nullopt}});
    lines = rows.compose(60, 24);
    EXPECT_EQ(lines[1].substr(0, 17), "3  TWIN  starting");
    EXPECT_EQ(lines[2], "5        \x1b[33mrefused: no serial number\x1b[39m");
    EXPECT_EQ(lines[3], "A7       empty");
    rows.refused({});
    // The row stays after the refused board has gone, and shows no last result because none was
    // reported for that socket.
    EXPECT_EQ(rows.compose(60, 24)[2], "5        empty");
    rows.finished({0, 0});
}

// Rows with a bar and rows without one, in one block: the names and the states stay in line.
TEST(StationRowsCompose, AlignRowsWithAndWithoutABar) {
    captured_output out;
    station_rows rows(100, terminal(out, 80, 24), at_14_03());
    const auto at = [](uint32_t location, const std::string& serial) {
        return socket(serial, location, "A" + std::to_string(location));
    };
    rows.arrived(at(3, "VK000123"));
    rows.ended(at(3, "VK000123"), ended(0), {1, 0});
    rows.arrived(at(4, "VK000124"));
    rows.ended(at(4, "VK000124"), ended(-101), {1, 1});
    rows.arrived(at(5, "VK000125"));
    rows.ended(at(5, "VK000125"), ended(0), {2, 1});
    rows.left(at(5, "VK000125"));
    rows.arrived(at(6, "VK000126"));
    const std::unique_ptr<board_events> a6 = rows.board_form(at(6, "VK000126"));
    a6->step(run_step::programming);
    a6->chunk_taken(50, 100);
    rows.running(1, false);
    rows.refused({{at(7, "VK000127"), at(8, "VK000127")},
                  {at(8, "VK000127"), at(7, "VK000127")},
                  {at(9, ""), std::nullopt}});
    // Progress that comes after the result fills the bar but leaves the state at "done". Socket 4
    // reported no progress and stays at 0%.
    rows.board_form(at(3, "VK000123"))->chunk_taken(100, 100);
    // A row with a bar takes 79 of the 80 columns: 13 for the label, 21 for the state, 40 for the
    // bar with its edges and 5 for the percentage. Half of the 38 cells inside is 19. Empty and
    // refused rows have no bar, so their text may run on past the state column.
    EXPECT_EQ(rows.compose(80, 24),
              (std::vector<std::string>{
                  "2 programmed, 1 failed; programming 1 board",
                  "A3 VK000123  done                 |" + std::string(38, '#') + "| 100%",
                  "A4 VK000124  failed (status -101) |" + std::string(38, ' ') + "|   0%",
                  "A5           empty, last done 14:03",
                  "A6 VK000126  programming          |" + std::string(19, '#') +
                      std::string(19, ' ') + "|  50%",
                  "A7 VK000127  refused: serial also at A8",
                  "A8 VK000127  refused: serial also at A7",
                  "A9           refused: no serial number",
              }));
    rows.finished({2, 1});
}

// 40 columns, sockets and serial numbers of 16 characters: the counts and each socket's result
// stay in sight.
TEST(StationRowsCompose, KeepTheCountsAndTheResultsOnANarrowTerminal) {
    captured_output out;
    station_rows rows(100, terminal(out, 40, 24), at_14_03());
    const board_label a = socket("SERIAL0123456789", 1, "SLOT-ABCDEFGHIJK");
    const board_label b = socket("SERIAL0123456780", 2, "SLOT-ABCDEFGHIJL");
    const board_label c = socket("SERIAL0123456781", 3, "SLOT-ABCDEFGHIJM");
    rows.arrived(a);
    rows.arrived(b);
    rows.arrived(c);
    rows.ended(a, ended(0), {1, 0});
    rows.ended(b, ended(-101), {1, 1});
    rows.running(1, false);
    // Name and state need 18 and 20 columns, 38 in all, so there is no room for the serial number
    // or a bar. The full counts line would take 43 columns and loses its part after the semicolon.
    EXPECT_EQ(rows.compose(40, 24),
              (std::vector<std::string>{"1 programmed, 1 failed", "SLOT-ABCDEFGHIJK  done",
                                        "SLOT-ABCDEFGHIJL  failed (status -101)",
                                        "SLOT-ABCDEFGHIJM  starting"}));
    // compose goes by the width it is given, not by the 40 columns of the terminal, so the longer
    // counts line is back.
    EXPECT_EQ(rows.compose(80, 24)[0], "1 programmed, 1 failed; programming 1 board");
    rows.finished({1, 1});
}

// 24 sockets on a terminal 20 lines high: redrawn again and again, the block never pushes a copy
// of itself into the scrollback.
TEST(StationRows, ABlockAsTallAsTheScreenLeavesNoCopyInTheScrollback) {
    captured_output out;
    station_rows rows(100, terminal(out, 80, 20), at_14_03());
    modelled_screen shown(20);
    shown.take("Reading file image.bin\nPreparing to program 400 bytes\n");
    // Counts the writes already fed to the modelled screen, so that each one is taken once and in
    // order; a write replayed twice would spoil the picture.
    size_t taken = 0;
    const auto take = [&] {
        const std::vector<captured_write> writes = out.writes();
        for (; taken < writes.size(); ++taken) {
            shown.take(writes[taken].text);
        }
    };
    // The forms are kept for the whole test because every round below reports progress through
    // them again.
    std::vector<std::unique_ptr<board_events>> forms;
    for (uint32_t location = 1; location <= 24; ++location) {
        const board_label board = socket("VK" + std::to_string(100 + location), location);
        rows.arrived(board);
        forms.push_back(rows.board_form(board));
        rows.running(location, false);
        // Waits for a write that has not been fed yet, so that redraws are followed as they come
        // and not only at the end.
        ASSERT_TRUE(out.wait_for_writes(taken + 1));
        take();
    }
    for (uint32_t sent = 10; sent <= 100; sent += 10) {
        for (uint32_t location = 1; location <= 24; ++location) {
            forms[location - 1]->chunk_taken(sent, 100);
        }
        ASSERT_TRUE(out.wait_for_writes(taken + 1));
        take();
    }
    rows.finished({0, 0});
    take();
    // The counts line that ends the station pushes the block's first line up, once.
    EXPECT_EQ(shown.scrollback(),
              (std::vector<std::string>{"Reading file image.bin", "Preparing to program 400 bytes",
                                        "0 programmed, 0 failed; programming 24 boards"}));
    const std::vector<std::string> window = shown.window();
    ASSERT_EQ(window.size(), 20u);
    EXPECT_EQ(window[0].substr(0, 19), "1  VK101  starting ");
    EXPECT_EQ(window[17], "(7 more sockets)");
    EXPECT_EQ(window[18], "0 programmed, 0 failed");
}

TEST(StationRows, MarkABadSocketUntilABoardIsProgrammedThereAndEndWithTheTable) {
    captured_output out;
    station_rows rows(100, terminal(out, 60, 24), at_14_03());
    const board_label first = socket("VK1", 3, "A3");
    const board_label next = socket("VK2", 3, "A3");
    rows.arrived(first);
    rows.ended(first, ended(-1), {0, 1});
    rows.socket_went_bad(first, 3);
    EXPECT_EQ(rows.compose(60, 24).at(1).substr(0, 9), "A3 ! VK1 ");
    // The next board arrives without a departure in between; the row belongs to the socket, so it
    // takes the new serial number and keeps the mark.
    rows.arrived(next);
    rows.ended(next, ended(-101), {0, 2});
    EXPECT_EQ(rows.compose(60, 24).at(1).substr(0, 9), "A3 ! VK2 ") << "a failure keeps it";
    rows.arrived(first);
    // Status 0 clears the mark, and its column closes again: the label shrinks from "A3 ! VK1 " to
    // "A3 VK1 ".
    rows.ended(first, ended(0), {1, 2});
    EXPECT_EQ(rows.compose(60, 24).at(1).substr(0, 7), "A3 VK1 ");
    rows.socket_table(TABLE);
    rows.finished({1, 2});
    EXPECT_EQ(out.on(out_stream::error),
              "WARNING: Socket A3 failed 3 boards in a row; check the fixture\n");
    const std::string output = out.on(out_stream::output);
    const std::string end = std::string(TABLE) + "1 programmed, 2 failed\n";
    ASSERT_GE(output.size(), end.size());
    // Only the end of the output is compared, so the number of redraws before it does not matter.
    EXPECT_EQ(output.substr(output.size() - end.size()), end);
}

}  // namespace
