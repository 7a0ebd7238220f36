// The terminal form: each row's text, how rows give way on a narrow terminal, and what a terminal
// shows after the block's drawings: in place, without a copy of the block in the scrollback,
// after a resize while nothing else changes, and in colour.
#include "report/terminal_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "modelled_screen.h"

namespace {

// One column per cell; the test's stand-in for the block character.
constexpr char CELL[] = "#";

board_row row(board_state state, uint32_t sent, uint32_t total = 1000, int status = 0) {
    return {"", "VK01", state, status, sent, total};
}

// The row alone in its block.
std::string alone(const board_row& shown, int columns, bool colour_on = false) {
    return rows_text({cells_of(shown)}, columns, CELL, colour_on).at(0);
}

TEST(RowText, ShowsSerialStateBarAndPercentage) {
    struct {
        board_row shown;
        int columns;
        std::string text;
    } const cases[] = {
        {row(board_state::starting, 0), 80,
         "VK01  starting             |" + std::string(45, ' ') + "|   0%"},
        {row(board_state::programming, 500), 80,
         "VK01  programming          |" + std::string(22, '#') + std::string(23, ' ') + "|  50%"},
        {row(board_state::done, 1000), 80,
         "VK01  done                 |" + std::string(45, '#') + "| 100%"},
        {row(board_state::failed, 250, 1000, -101), 80,
         "VK01  failed (status -101) |" + std::string(11, '#') + std::string(34, ' ') + "|  25%"},
        // A wide terminal still draws the single run's 62 cells at most.
        {row(board_state::finishing, 1000), 200,
         "VK01  finishing            |" + std::string(62, '#') + "| 100%"},
        // An image that grew past its size fills the bar, no more.
        {row(board_state::programming, 1100), 80,
         "VK01  programming          |" + std::string(45, '#') + "| 110%"},
        // Too narrow for a bar of ten cells: the bar goes, then the share; the state stays.
        {row(board_state::checking, 0), 40, "VK01  checking   0%"},
        {row(board_state::programming, 730), 20, "VK01  programming"},
        {row(board_state::failed, 0, 1000, -101), 27, "VK01  failed (status -101)"},
        // Then the state is cut to its word, and the name after it.
        {row(board_state::failed, 0, 1000, -101), 20, "VK01 failed"},
        {row(board_state::failed, 0, 1000, -101), 10, "VK failed"},
        {row(board_state::interrupted, 10), 12, "interrupted"},
        {row(board_state::done, 1000), 4, "don"},
        {row(board_state::checking, 0), 0, ""},
        // A board whose bit has long not come says how long, in place of its step.
        {{"", "VK01", board_state::programming, 0, 500, 1000, 42},
         80,
         "VK01  waiting 42 s         |" + std::string(22, '#') + std::string(23, ' ') + "|  50%"},
        {{"", "VK01", board_state::finishing, 0, 1000, 1000, 3600},
         30,
         "VK01  waiting 3600 s 100%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alone(c.shown, c.columns), c.text) << c.text;
    }
}

TEST(RowText, NeverFillsTheLine) {
    const std::vector<row_cells> rows = {
        cells_of({"SLOT-ABCDEFGHIJK", "SERIAL0123456789", board_state::failed, -200, 999, 1000}),
        cells_of({"A3", "VK1", board_state::programming, 0, 10, 1000}),
    };
    for (int columns = 0; columns <= 160; ++columns) {
        for (const std::string& text : rows_text(rows, columns, CELL, false)) {
            EXPECT_LT(static_cast<int>(text.size()), columns > 0 ? columns : 1) << columns;
        }
    }
}

// Sockets and serial numbers of 16 characters: as room runs out the bar goes first, then the
// share, then the serial number; the socket's name and the result stay in full.
TEST(RowText, KeepTheSocketAndTheResultInSightOnANarrowTerminal) {
    const std::string slot = "SLOT-ABCDEFGHIJK";
    const std::string serial = "SERIAL0123456789";
    const std::vector<row_cells> rows = {
        cells_of({slot, serial, board_state::done, 0, 1000, 1000}),
        cells_of({slot, serial, board_state::failed, -101, 0, 1000}),
        cells_of({slot, serial, board_state::interrupted, 0, 500, 1000}),
        cells_of({slot, serial, board_state::programming, 0, 500, 1000}),
    };
    const std::string names = slot + " " + serial + "  ";
    struct {
        int columns;
        std::vector<std::string> lines;
    } const cases[] = {
        {74,
         {names + "done                 |##########| 100%",
          names + "failed (status -101) |          |   0%",
          names + "interrupted          |#####     |  50%",
          names + "programming          |#####     |  50%"}},
        {61,
         {names + "done                 100%", names + "failed (status -101)   0%",
          names + "interrupted           50%", names + "programming           50%"}},
        {56,
         {names + "done", names + "failed (status -101)", names + "interrupted",
          names + "programming"}},
        {40,
         {slot + "  done", slot + "  failed (status -101)", slot + "  interrupted",
          slot + "  programming"}},
        {25,
         {slot + "  done", slot + " failed", "SLOT-ABCDEFG interrupted",
          "SLOT-ABCDEFG programming"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows_text(rows, c.columns, CELL, false), c.lines) << c.columns;
    }
}

// A board's unit ID follows its serial number while the whole row fits, and goes first.
TEST(RowText, ShowTheUnitIdAfterTheSerialNumberWhereThereIsRoom) {
    board_row with_id{"A3", "VK000123", board_state::programming, 0, 500, 1000};
    with_id.unit_id = "00:1B:44:11:3A:B7";
    board_row without_id{"A4", "VK000124", board_state::done, 0, 1000, 1000};
    const std::vector<row_cells> rows = {cells_of(with_id), cells_of(without_id)};
    struct {
        int columns;
        std::vector<std::string> lines;
    } const cases[] = {
        {70,
         {"A3 VK000123 00:1B:44:11:3A:B7  programming          |#####     |  50%",
          "A4 VK000124                    done                 |##########| 100%"}},
        {69,
         {"A3 VK000123  programming          |" + std::string(13, '#') + std::string(14, ' ') +
              "|  50%",
          "A4 VK000124  done                 |" + std::string(27, '#') + "| 100%"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows_text(rows, c.columns, CELL, false), c.lines) << c.columns;
    }
}

TEST(RowText, ColourOnlyTheResult) {
    EXPECT_EQ(alone(row(board_state::done, 1000), 40, true), "VK01  \x1b[32mdone\x1b[39m 100%");
    EXPECT_EQ(alone(row(board_state::failed, 0, 1000, -1), 40, true),
              "VK01  \x1b[31mfailed (status -1)\x1b[39m   0%");
    EXPECT_EQ(alone(row(board_state::interrupted, 10), 40, true),
              "VK01  \x1b[33minterrupted\x1b[39m   1%");
    EXPECT_EQ(alone(row(board_state::programming, 10), 40, true), "VK01  programming   1%");
    EXPECT_EQ(alone(row(board_state::failed, 0, 1000, -1), 12, true),
              "VK01 \x1b[31mfailed\x1b[39m");
}

// Stands in for the platform's word of resizes.
class resize_signal {
public:
    resize_watch watch() {
        return [this](std::function<void()> resized) {
            const std::lock_guard<std::mutex> hold(lock_);
            told_ = std::move(resized);
            return true;
        };
    }

    void resize() {
        const std::lock_guard<std::mutex> hold(lock_);
        ASSERT_TRUE(told_) << "no painter listens";
        told_();
    }

private:
    std::mutex lock_;
    std::function<void()> told_;
};

// The rows of boards that have just started, one for each of `names`, keyed from 0.
terminal_rows::keyed_rows starting_rows(const std::vector<std::string>& names) {
    terminal_rows::keyed_rows rows;
    for (size_t i = 0; i < names.size(); ++i) {
        rows[i] = {"", names[i], board_state::starting, 0, 0, 1251};
    }
    return rows;
}

class TerminalRows : public ::testing::Test {
protected:
    void make(const std::vector<std::string>& names = {"A1", "B2", "C3"},
              resize_watch resizes = {}) {
        block_ = std::make_unique<terminal_rows>(
            rows_output{out_.writer(),
                        {[this] { return columns_.load(); }, [this] { return rows_.load(); },
                         std::move(resizes)},
                        CELL,
                        {colour_on_, colour_on_}},
            rows_rules{}, starting_rows(names));
        for (size_t i = 0; i < names.size(); ++i) {
            forms_.push_back(block_->form_of(i, "[" + names[i] + "]"));
        }
    }

    // Something already on the screen, as "Reading file ..." is.
    void start_screen() { shown_.take("Reading file image.bin\n"); }

    // The screen once it has taken the writes so far; a terminal `resized` to a width after as
    // many writes as it names.
    void take_writes(std::pair<size_t, size_t> resized = {0, 0}) {
        const std::vector<captured_write> writes = out_.writes();
        for (; taken_ < writes.size(); ++taken_) {
            if (resized.second > 0 && taken_ == resized.first) {
                shown_.resize(resized.second);
            }
            shown_.take(writes[taken_].text);
        }
    }

    // The screen once the block's last drawing has reached it.
    std::vector<std::string> screen_after_the_end(size_t height = 50,
                                                  std::pair<size_t, size_t> resized = {0, 0}) {
        block_->finish();
        shown_ = modelled_screen(height);
        start_screen();
        taken_ = 0;
        take_writes(resized);
        return shown_.window();
    }

    std::string row_of(const char* serial, board_state state, uint32_t sent, int status = 0,
                       int columns = 60) {
        return alone({"", serial, state, status, sent, 1251}, columns);
    }

    board_events& board(size_t i) { return *forms_.at(i); }

    void resize_while_idle(bool told) {
        captured_output out;
        resize_signal resizes;
        std::atomic<int> columns{60};
        std::atomic<int> rows{10};
        terminal_rows block(
            rows_output{out.writer(),
                        {[&] { return columns.load(); }, [&] { return rows.load(); },
                         told ? resizes.watch() : resize_watch{}},
                        CELL,
                        {}},
            rows_rules{}, starting_rows({"A1", "B2", "C3", "D4", "E5", "F6"}));
        modelled_screen shown(10);
        shown.take("Reading file image.bin\n");
        ASSERT_TRUE(out.wait_for_writes(1));
        shown.take(out.writes().at(0).text);
        ASSERT_EQ(shown.window().size(), 8u);
        // Made lower and narrower: the rows that no longer fit are counted, none wraps.
        columns = 30;
        rows = 5;
        shown.resize(30, 5);
        if (told) {
            resizes.resize();
        }
        ASSERT_TRUE(out.wait_for_writes(2));
        shown.take(out.writes().at(1).text);
        EXPECT_EQ(shown.window(), (std::vector<std::string>{
                                      row_of("A1", board_state::starting, 0, 0, 30),
                                      row_of("B2", board_state::starting, 0, 0, 30),
                                      row_of("C3", board_state::starting, 0, 0, 30),
                                      "(3 more boards)",
                                      "",
                                  }));
        block.finish();
    }

    captured_output out_;
    std::atomic<int> columns_{60};
    std::atomic<int> rows_{40};
    bool colour_on_ = false;
    modelled_screen shown_{50};
    size_t taken_ = 0;
    std::unique_ptr<terminal_rows> block_;
    std::vector<std::unique_ptr<board_events>> forms_;
};

board_outcome ended(int status) {
    board_outcome outcome;
    outcome.status = status;
    return outcome;
}

TEST_F(TerminalRows, RedrawTheRowsInPlace) {
    make();
    for (size_t i = 0; i < 3; ++i) {
        board(i).started();
        board(i).step(run_step::restarting);
        board(i).message(out_stream::output, message_kind::normal,
                         "Rebooting board into bootloader mode.\n");
        board(i).step(run_step::programming);
    }
    board(0).chunk_taken(1024, 1251);
    board(1).chunk_taken(1024, 1251);
    board(1).chunk_taken(1251, 1251);
    board(1).finished(ended(0));

    EXPECT_EQ(screen_after_the_end(), (std::vector<std::string>{
                                          "Reading file image.bin",
                                          row_of("A1", board_state::programming, 1024),
                                          row_of("B2", board_state::done, 1251),
                                          row_of("C3", board_state::programming, 0),
                                          "",
                                      }));
    EXPECT_EQ(out_.on(out_stream::error), "");
}

TEST_F(TerminalRows, ARetryEmptiesTheBoardsBar) {
    make();
    board(0).chunk_taken(1024, 1251);
    board(0).retrying(2, 2);
    EXPECT_EQ(screen_after_the_end().at(1), row_of("A1", board_state::starting, 0));
}

TEST_F(TerminalRows, WriteFailuresAboveTheBlock) {
    make();
    board(1).step(run_step::checking);
    board(1).message(out_stream::error, message_kind::failure,
                     "ERROR: Invalid bootloader image. res: -1\n");
    board(1).finished(ended(-101));
    board(0).message(out_stream::output, message_kind::failure,
                     "p.cpp:7:main(): status(0x20) \t!= FT_OK\n");
    board(0).finished(ended(-1));

    // Standard error shows on the same terminal here: merge both streams in order.
    EXPECT_EQ(screen_after_the_end(), (std::vector<std::string>{
                                          "Reading file image.bin",
                                          "[B2] ERROR: Invalid bootloader image. res: -1",
                                          "[A1] p.cpp:7:main(): status(0x20) \t!= FT_OK",
                                          row_of("A1", board_state::failed, 0, -1),
                                          row_of("B2", board_state::failed, 0, -101),
                                          row_of("C3", board_state::starting, 0),
                                          "",
                                      }));
    EXPECT_EQ(out_.on(out_stream::error), "[B2] ERROR: Invalid bootloader image. res: -1\n");
}

TEST_F(TerminalRows, ShowHowLongABoardHasWaitedAndWarnAboveTheBlock) {
    make();
    board(0).step(run_step::programming);
    board(0).chunk_taken(1024, 1251);
    board(0).waiting(10);
    board(0).waiting(60);
    board(0).stalled(60);
    board(1).step(run_step::finishing);
    board(1).waiting(12);
    board(1).waiting(0);
    board(2).step(run_step::finishing);
    board(2).waiting(15);
    board(2).finished(ended(-200));
    const std::vector<std::string> shown = screen_after_the_end();
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Reading file image.bin",
                         "[A1] WARNING: The board has made no progress for 60 s",
                         alone({"", "A1", board_state::programming, 0, 1024, 1251, 60}, 60),
                         row_of("B2", board_state::finishing, 0),
                         row_of("C3", board_state::failed, 0, -200),
                         "",
                     }));
    EXPECT_NE(shown[2].find("waiting 60 s"), std::string::npos) << shown[2];
}

TEST_F(TerminalRows, ABurstOfChangesIsDrawnAtMostTenTimesASecond) {
    make();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t sent = 1; sent <= 1251; ++sent) {
        board(sent % 3).chunk_taken(sent, 1251);
    }
    block_->finish();
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count() /
                        100;
    // The first drawing, one per tenth of a second that passed, and the last.
    EXPECT_LE(out_.writes().size(), static_cast<size_t>(tenths) + 2);
}

TEST_F(TerminalRows, FollowTheTerminalsWidth) {
    make();
    board(0).chunk_taken(1024, 1251);
    ASSERT_TRUE(out_.wait_for_writes(1));
    // The terminal made narrower rewraps the rows drawn for the wider one.
    columns_ = 45;
    board(1).chunk_taken(0, 1251);
    EXPECT_EQ(screen_after_the_end(50, {1, 45}),
              (std::vector<std::string>{
                  "Reading file image.bin",
                  row_of("A1", board_state::starting, 1024, 0, 45),
                  row_of("B2", board_state::starting, 0, 0, 45),
                  row_of("C3", board_state::starting, 0, 0, 45),
                  "",
              }));
}

TEST_F(TerminalRows, ABlockTallerThanTheScreenShowsWhatFitsAndCountsTheRest) {
    rows_ = 4;
    make({"A1", "B2", "C3", "D4", "E5"});
    for (size_t i = 0; i < 5; ++i) {
        board(i).started();
        board(i).chunk_taken(static_cast<uint32_t>(100 * i), 1251);
    }
    board(4).message(out_stream::error, message_kind::failure, "ERROR: E5 failed\n");
    board(4).finished(ended(-101));
    EXPECT_EQ(screen_after_the_end(4), (std::vector<std::string>{
                                           row_of("A1", board_state::starting, 0),
                                           row_of("B2", board_state::starting, 100),
                                           "(3 more boards)",
                                           "",
                                       }));
    EXPECT_EQ(out_.on(out_stream::error), "[E5] ERROR: E5 failed\n");
    EXPECT_EQ(block_->compose(60, 3).back(), "(4 more boards)");
}

// 19 boards on a terminal 20 lines high: the block starts at the window's top-left corner, from
// where an erase below would push a copy of the whole screen into tmux's scrollback at every
// drawing. Only the lines that scrolled go there: what stood above, and the messages.
TEST_F(TerminalRows, ABlockAsTallAsTheScreenLeavesNoCopyInTheScrollback) {
    rows_ = 20;
    std::vector<std::string> names;
    for (int i = 1; i <= 19; ++i) {
        names.push_back("VK" + std::to_string(100 + i));
    }
    make(names);
    shown_ = modelled_screen(20);
    start_screen();
    for (uint32_t sent = 1; sent <= 10; ++sent) {
        for (size_t i = 0; i < names.size(); ++i) {
            board(i).chunk_taken(sent * 125, 1251);
        }
        if (sent == 5) {
            board(3).message(out_stream::error, message_kind::failure, "ERROR: once\n");
        }
        // Each round is drawn before the next comes.
        ASSERT_TRUE(out_.wait_for_writes(taken_ + 1));
        take_writes();
    }
    block_->finish();
    take_writes();
    EXPECT_EQ(shown_.scrollback(),
              (std::vector<std::string>{"Reading file image.bin", "[VK104] ERROR: once"}));
    const std::vector<std::string> window = shown_.window();
    ASSERT_EQ(window.size(), 20u);
    EXPECT_EQ(window[0], row_of("VK101", board_state::starting, 1250));
    EXPECT_EQ(window[18], row_of("VK119", board_state::starting, 1250));
}

// While no board changes, a resize alone redraws the block for the new size: at once where the
// platform tells of resizes, at the painter's next tick where it does not.
TEST_F(TerminalRows, FollowTheTerminalWhileIdle) {
    for (const bool told : {true, false}) {
        SCOPED_TRACE(told ? "told of the resize" : "looking at each tick");
        resize_while_idle(told);
    }
}

TEST_F(TerminalRows, ColourTheResultsAndTheWarningsWord) {
    colour_on_ = true;
    make();
    board(0).finished(ended(0));
    board(1).message(out_stream::error, message_kind::warning,
                     "WARNING: more bytes written than expected.\nsecond line\n");
    board(1).finished(ended(-101));
    board(2).step(run_step::programming);
    const std::vector<std::string> window = screen_after_the_end();
    ASSERT_EQ(window.size(), 7u);
    EXPECT_EQ(shown_.coloured(1), "[B2] <33:WARNING>: more bytes written than expected.");
    EXPECT_EQ(shown_.coloured(2), "[B2] second line");
    EXPECT_EQ(shown_.coloured(3).substr(0, 18), "A1  <32:done>     ");
    EXPECT_EQ(shown_.coloured(4).substr(0, 30), "B2  <31:failed (status -101)> ");
    EXPECT_EQ(shown_.coloured(5).substr(0, 16), "C3  programming ");
}

TEST(LinesTaken, CountsTheLinesOfABlockOnceANarrowerTerminalWrapsIt) {
    const std::vector<std::string> drawn = {std::string(59, 'x'), "", std::string(20, 'y'),
                                            "\xE2\x96\x88\xE2\x96\x88"};
    EXPECT_EQ(lines_taken(drawn, 60), 4u);
    EXPECT_EQ(lines_taken(drawn, 30), 5u);
    EXPECT_EQ(lines_taken(drawn, 19), 8u);
    EXPECT_EQ(text_columns("\xE2\x96\x88|"), 2u);
    EXPECT_EQ(text_columns("\x1b[32mdone\x1b[39m |"), 6u) << "colours take no column";
}

}  // namespace
