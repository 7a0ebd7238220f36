// The terminal form: each row's text, and what a terminal shows after the block's drawings.
#include "report/terminal_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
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
        // Too narrow for a bar of ten cells: the state and the name are cut, the share stays.
        {row(board_state::checking, 0), 45, "VK01      checking               0%"},
        {row(board_state::programming, 730), 30, "VK01      programming     73%"},
        {row(board_state::checking, 0), 12, "VK01     0%"},
        {row(board_state::done, 1000), 5, "100%"},
        {row(board_state::done, 1000), 4, ""},
        {row(board_state::checking, 0), 3, "0%"},
        {row(board_state::checking, 0), 0, ""},
        {row(board_state::interrupted, 10), 45, "VK01      interrupted            1%"},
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

// What a terminal `height` lines high shows after the escapes the block writes: lines of text, a
// cursor, and a window onto the last lines, which the cursor cannot be moved above. Once given a
// width, it wraps long lines and rewraps what it shows when the width changes, as most do.
class screen {
public:
    explicit screen(size_t height) : height_(height) {}

    void resize(size_t width) {
        std::vector<std::string> lines;
        size_t cursor = 0;
        for (size_t i = 0; i < std::max(lines_.size(), line_ + 1); ++i) {
            const std::string text = i < lines_.size() ? lines_[i] : "";
            if (i == line_) {
                cursor = lines.size() + column_ / width;
                column_ %= width;
            }
            for (size_t from = 0; from == 0 || from < text.size(); from += width) {
                lines.push_back(text.substr(from, width));
            }
        }
        lines_ = std::move(lines);
        line_ = cursor;
        width_ = width;
        top_ = line_ >= height_ ? line_ + 1 - height_ : 0;
    }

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

    // The lines in the window, down to the one that holds the cursor.
    std::vector<std::string> window() const {
        std::vector<std::string> all = lines_;
        all.resize(std::max(all.size(), line_ + 1));
        return std::vector<std::string>(all.begin() + static_cast<long>(top_), all.end());
    }

private:
    void put(char c) {
        if (c == '\n') {
            ++line_;
            column_ = 0;
            if (line_ >= top_ + height_) {
                top_ = line_ + 1 - height_;
            }
        } else if (c == '\r') {
            column_ = 0;
        } else {
            if (width_ > 0 && column_ == width_) {
                put('\n');
            }
            line_at().resize(std::max(line_at().size(), column_ + 1), ' ');
            line_at()[column_++] = c;
        }
    }

    void escape(char command, int n) {
        switch (command) {
            case 'A':
                // A real terminal stops at the window's top; the block would then be garbled.
                ASSERT_GE(line_, top_ + static_cast<size_t>(n)) << "the block left the window";
                line_ -= static_cast<size_t>(n);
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

    std::vector<std::string> lines_;
    size_t height_;
    size_t width_ = 0;
    size_t top_ = 0;
    size_t line_ = 0;
    size_t column_ = 0;
};

class TerminalRows : public ::testing::Test {
protected:
    void make(const std::vector<std::string>& names = {"A1", "B2", "C3"}) {
        block_ = std::make_unique<board_rows>(
            names, 1251, CELL, out_.writer(), [this] { return columns_.load(); },
            [this] { return rows_.load(); });
        for (size_t i = 0; i < names.size(); ++i) {
            forms_.push_back(std::make_unique<terminal_rows>(*block_, i, "[" + names[i] + "]"));
        }
    }

    // The screen once the block's last drawing has reached it; a terminal `resized` to a width
    // after as many writes as it names.
    std::vector<std::string> screen_after_the_end(size_t height = 50,
                                                  std::pair<size_t, size_t> resized = {0, 0}) {
        block_->finish();
        screen shown(height);
        // Something already on the screen, as "Reading file ..." is.
        shown.take("Reading file image.bin\n");
        const std::vector<captured_write> writes = out_.writes();
        for (size_t i = 0; i < writes.size(); ++i) {
            if (resized.second > 0 && i == resized.first) {
                shown.resize(resized.second);
            }
            shown.take(writes[i].text);
        }
        return shown.window();
    }

    std::string row_of(const char* serial, board_state state, uint32_t sent, int status = 0,
                       int columns = 60) {
        return row_text({serial, state, status, sent, 1251}, 2, columns, CELL);
    }

    terminal_rows& board(size_t i) { return *forms_.at(i); }

    captured_output out_;
    std::atomic<int> columns_{60};
    std::atomic<int> rows_{40};
    std::unique_ptr<board_rows> block_;
    std::vector<std::unique_ptr<terminal_rows>> forms_;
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
}

TEST(LinesTaken, CountsTheLinesOfABlockOnceANarrowerTerminalWrapsIt) {
    const std::vector<std::string> drawn = {std::string(59, 'x'), "", std::string(20, 'y'),
                                            "\xE2\x96\x88\xE2\x96\x88"};
    EXPECT_EQ(lines_taken(drawn, 60), 4u);
    EXPECT_EQ(lines_taken(drawn, 30), 5u);
    EXPECT_EQ(lines_taken(drawn, 19), 8u);
    EXPECT_EQ(text_columns("\xE2\x96\x88|"), 2u);
}

}  // namespace
