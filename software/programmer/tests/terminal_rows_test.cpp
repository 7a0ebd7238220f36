// The terminal form: each row's text, and what a terminal shows after the block's drawings.
#include "report/terminal_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "captured_output.h"

namespace {

// One column per cell; the test's stand-in for the block character.
constexpr char CELL[] = "#";

board_row row(board_state state, uint32_t sent, uint32_t total = 1000, int status = 0) {
    return {"VK01", state, status, sent, total};
}

TEST(RowText, ShowsSerialStateBarAndPercentage) {
    struct {
        board_row shown;
        int columns;
        std::string text;
    } const cases[] = {
        {row(board_state::starting, 0), 80,
         "VK01      starting             |" + std::string(41, ' ') + "|   0%"},
        {row(board_state::programming, 500), 80,
         "VK01      programming          |" + std::string(20, '#') + std::string(21, ' ') +
             "|  50%"},
        {row(board_state::done, 1000), 80,
         "VK01      done                 |" + std::string(41, '#') + "| 100%"},
        {row(board_state::failed, 250, 1000, -101), 80,
         "VK01      failed (status -101) |" + std::string(10, '#') + std::string(31, ' ') +
             "|  25%"},
        // A wide terminal still draws the single run's 62 cells at most.
        {row(board_state::finishing, 1000), 200,
         "VK01      finishing            |" + std::string(62, '#') + "| 100%"},
        // An image that grew past its size fills the bar, no more.
        {row(board_state::programming, 1100), 80,
         "VK01      programming          |" + std::string(41, '#') + "| 110%"},
        // Too narrow for a bar of ten cells: the percentage alone, then the row cut.
        {row(board_state::checking, 0), 45, "VK01      checking               0%"},
        {row(board_state::checking, 0), 12, "VK01      c"},
        {row(board_state::checking, 0), 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row_text(c.shown, 8, c.columns, CELL), c.text) << c.text;
    }
}

TEST(RowText, NeverFillsTheLine) {
    for (int columns = 0; columns <= 160; ++columns) {
        for (const board_state state : {board_state::starting, board_state::failed}) {
            const std::string text = row_text(row(state, 999, 1000, -200), 16, columns, CELL);
            EXPECT_LT(static_cast<int>(text.size()), columns > 0 ? columns : 1) << columns;
        }
    }
}

// What a terminal shows after the escapes the block writes: lines of text and a cursor.
class screen {
public:
    void take(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\x1b') {
                put(bytes[i]);
                continue;
            }
            ASSERT_EQ(bytes.at(i + 1), '[');
            size_t end = i + 2;
            while (std::isdigit(static_cast<unsigned char>(bytes.at(end)))) {
                ++end;
            }
            const std::string number = bytes.substr(i + 2, end - i - 2);
            escape(bytes.at(end), number.empty() ? 0 : std::stoi(number));
            i = end;
        }
    }

    // The lines, down to the one that holds the cursor.
    std::vector<std::string> shown() const {
        std::vector<std::string> all = lines_;
        all.resize(std::max(all.size(), line_ + 1));
        return all;
    }

private:
    std::vector<std::string> lines_;

    void put(char c) {
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else if (c == '\r') {
            column_ = 0;
        } else {
            line_at().resize(std::max(line_at().size(), column_ + 1), ' ');
            line_at()[column_++] = c;
        }
    }

    void escape(char command, int n) {
        switch (command) {
            case 'A':
                ASSERT_GE(line_, static_cast<size_t>(n)) << "the cursor left the screen";
                line_ -= static_cast<size_t>(n);
                break;
            case 'K':
                ASSERT_EQ(n, 2);
                line_at().clear();
                break;
            case 'J':
                line_at().resize(std::min(line_at().size(), column_));
                lines_.resize(line_ + 1);
                break;
            default:
                FAIL() << "unexpected escape " << command;
        }
    }

    std::string& line_at() {
        if (lines_.size() <= line_) {
            lines_.resize(line_ + 1);
        }
        return lines_[line_];
    }

    size_t line_ = 0;
    size_t column_ = 0;
};

class TerminalBlock : public ::testing::Test {
protected:
    void SetUp() override {
        // Something already on the screen, as "Reading file ..." is.
        shown_.take("Reading file image.bin\n");
    }

    // The screen once the writes made since the last look have reached it.
    std::vector<std::string> screen_after() {
        const std::vector<captured_write> writes = out_.writes();
        for (; taken_ < writes.size(); ++taken_) {
            shown_.take(writes[taken_].text);
        }
        return shown_.shown();
    }

    std::string row_of(const char* serial, board_state state, uint32_t sent, int status = 0,
                       int columns = 60) {
        return row_text({serial, state, status, sent, 1251}, 2, columns, CELL);
    }

    captured_output out_;
    int columns_ = 60;
    terminal_block block_{
        {"A1", "B2", "C3"}, 1251, [this] { return columns_; }, CELL, out_.writer()};
    terminal_report a_{block_, 0, "A1"};
    terminal_report b_{block_, 1, "B2"};
    terminal_report c_{block_, 2, "C3"};
    screen shown_;
    size_t taken_ = 0;
};

TEST_F(TerminalBlock, RedrawsTheRowsInPlace) {
    for (terminal_report* report : {&a_, &b_, &c_}) {
        report->started();
        report->step(run_step::restarting);
        report->message(out_stream::output, message_kind::normal,
                        "Rebooting board into bootloader mode.\n");
        report->step(run_step::programming);
    }
    a_.chunk_taken(1024, 1251);
    b_.chunk_taken(1024, 1251);
    b_.chunk_taken(1251, 1251);
    b_.finished(0);

    EXPECT_EQ(screen_after(), (std::vector<std::string>{
                                  "Reading file image.bin",
                                  row_of("A1", board_state::programming, 1024),
                                  row_of("B2", board_state::done, 1251),
                                  row_of("C3", board_state::programming, 0),
                                  "",
                              }));
    EXPECT_EQ(out_.on(out_stream::error), "");
}

TEST_F(TerminalBlock, WritesFailuresAboveTheBlock) {
    a_.started();
    b_.started();
    c_.started();
    b_.step(run_step::checking);
    b_.message(out_stream::error, message_kind::failure,
               "ERROR: Invalid bootloader image. res: -1\n");
    b_.finished(-101);
    a_.message(out_stream::output, message_kind::failure,
               "p.cpp:7:main(): status(0x20) \t!= FT_OK\n");
    a_.finished(-1);

    // Standard error shows on the same terminal here: merge both streams in order.
    EXPECT_EQ(screen_after(), (std::vector<std::string>{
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

TEST_F(TerminalBlock, DrawsOnlyWhenARowChanges) {
    a_.started();
    b_.started();
    c_.started();
    const size_t before = out_.writes().size();
    // A row changes with its percentage, far less often than chunks arrive.
    for (uint32_t sent = 1; sent <= 12; ++sent) {
        a_.chunk_taken(sent, 1251);
    }
    a_.message(out_stream::output, message_kind::normal, "Programmed size: 5004\n");
    EXPECT_EQ(out_.writes().size(), before);
    a_.chunk_taken(13, 1251);
    EXPECT_EQ(out_.writes().size(), before + 1);
}

TEST_F(TerminalBlock, FollowsTheTerminalsWidth) {
    a_.started();
    b_.started();
    c_.started();
    a_.chunk_taken(1024, 1251);
    // A narrower window: the next drawing fits it.
    columns_ = 45;
    b_.chunk_taken(0, 1251);
    std::vector<std::string> rows = screen_after();
    EXPECT_EQ(rows.at(1), row_of("A1", board_state::starting, 1024, 0, 45));
    EXPECT_EQ(rows.at(3), row_of("C3", board_state::starting, 0, 0, 45));
    // An unknown width draws for 80 columns.
    columns_ = 0;
    c_.chunk_taken(0, 1251);
    rows = screen_after();
    EXPECT_EQ(rows.at(1), row_of("A1", board_state::starting, 1024, 0, 80));
    EXPECT_EQ(rows.size(), 5u);
}

}  // namespace
