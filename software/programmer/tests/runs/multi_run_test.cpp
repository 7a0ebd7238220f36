// The several-board run with a stand-in for a board's run: threads, image sources, forms,
// summary and status.
#include "runs/multi_run.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "captured_output.h"
#include "report/summary.h"
#include "runs/board_runs.h"

namespace {

// 5002 bytes completed to 1251 words.
std::vector<uint8_t> test_image() {
    // The last two bytes stay zero and complete the final word: 5004 / 4 = 1251.
    std::vector<uint8_t> bytes(5004, 0);
    for (size_t i = 0; i < 5002; ++i) {
        // The cast keeps the low eight bits: byte 36 is 253, byte 37 is 260 - 256 = 4.
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// Stands in for run_board: reads the whole source as a board would, tells the run's story and
// ends with the status given for its serial number.
class fake_boards {
public:
    // The status of a board whose run throws instead of returning.
    static constexpr int THROWS = 1;

    explicit fake_boards(std::map<std::string, int> statuses) : statuses_(std::move(statuses)) {}

    // The returned program holds a pointer to this object, which must outlive the runs. All boards
    // share the one object, each on its own thread, and the serial number tells them apart.
    board_program program() {
        return [this](const board_label& board, image_source& source, uint32_t total_words,
                      const run_options&, board_events& events,
                      const board_stop&) { return run(board.serial, source, total_words, events); };
    }

    // Every board's run waits here until all are under way, or a generous time has passed.
    bool all_at_once = false;
    // What each board read, by serial number. A board whose run throws gets no entry. Tests read
    // it without the lock, so only after run_boards has returned.
    std::map<std::string, std::vector<uint8_t>> received;
    // Counted in wait_for_all, so it stays 0 unless all_at_once is set.
    size_t most_at_once = 0;

private:
    // Tells its story in a fixed order: started, the step message, progress for each chunk, then
    // the failure if there is one. The end itself is not told here; the outcome is returned to the
    // caller.
    board_outcome run(const std::string& serial, image_source& source, uint32_t total_words,
                      board_events& report) {
        report.started();
        report.message(out_stream::output, message_kind::normal,
                       "Rebooting board into bootloader mode.\n");
        // Waits before the first read, so that every board has started before any of them takes
        // from its image source.
        if (all_at_once) {
            wait_for_all();
        }
        // Throws for a serial number that the test gave no status. The map never changes after
        // construction, so reading it needs no lock.
        const int status = statuses_.at(serial);
        std::vector<uint8_t> bytes;
        uint8_t chunk[CHUNK_SIZE];
        uint32_t sent = 0;
        // The count is in words of four bytes. Zero or a negative count ends the loop.
        for (int words; (words = read_source_chunk(source, chunk)) > 0;) {
            bytes.insert(bytes.end(), chunk, chunk + words * 4);
            sent += static_cast<uint32_t>(words);
            // Progress is told as the running total, not as the size of this chunk.
            report.chunk_taken(sent, total_words);
        }
        board_outcome outcome;
        outcome.status = status;
        // Thrown after the whole image was read and before the lock is taken, so a throwing board
        // has told its progress but leaves nothing in received.
        if (status == THROWS) {
            throw std::runtime_error("no more memory");
        }
        if (status != 0) {
            // Two lines, because the forms treat them differently: the error stream shows both,
            // the summary only the first.
            outcome.failure = "ERROR: " + serial + " failed\nsecond line\n";
            report.message(out_stream::error, message_kind::failure, outcome.failure);
        }
        // Several boards may end at once, and inserting into a map from two threads without a lock
        // would corrupt it.
        const std::lock_guard<std::mutex> hold(lock_);
        received[serial] = bytes;
        return outcome;
    }

    // Each arrival raises the count and wakes the others; the one that completes the number of
    // statuses lets them all go on. The ten-second limit keeps a board that never starts from
    // hanging the test.
    void wait_for_all() {
        std::unique_lock<std::mutex> hold(lock_);
        ++running_;
        most_at_once = std::max(most_at_once, running_);
        changed_.notify_all();
        changed_.wait_for(hold, std::chrono::seconds(10),
                          [&] { return running_ == statuses_.size(); });
    }

    std::map<std::string, int> statuses_;
    // Guards received, most_at_once and running_.
    std::mutex lock_;
    std::condition_variable changed_;
    size_t running_ = 0;
};

// The order A1, B2, C3 is the list order that the summary and the overall status follow.
run_setup plan(const std::vector<uint8_t>& image, output_form form) {
    run_setup run;
    for (const char* serial : {"A1", "B2", "C3"}) {
        run.boards.push_back({serial, 0, std::nullopt, false});
    }
    // Must match test_image: 5004 bytes are 1251 words. Progress percentages are counted against
    // it.
    run.total_words = 1251;
    // Each call makes a new source that begins at the first byte, so boards reading at the same
    // time do not share a position. The bytes themselves are shared, so the image must outlive the
    // run.
    run.image = [&image] { return image_source{nullptr, image.data(), image.size()}; };
    run.form = form;
    return run;
}

// Answers the questions about the console with fixed values, so the output does not depend on
// where the tests run.
output_setup captured(captured_output& out) {
    return {out.writer(),
            {[](out_stream) { return true; }, [] { return 80; }},
            [] { return 24; },
            "#",
            {},
            {}};
}

int status_of(const std::vector<board_outcome>& outcomes) {
    return overall_status(outcomes);
}

TEST(SeveralBoards, RunAtOnceAndEachGetsTheWholeImage) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", 0}, {"C3", 0}});
    boards.all_at_once = true;
    captured_output out;
    EXPECT_EQ(
        status_of(run_boards(plan(image, output_form::tagged), boards.program(), captured(out))),
        0);
    EXPECT_EQ(boards.most_at_once, 3u);
    for (const char* serial : {"A1", "B2", "C3"}) {
        // A mismatch names the serial number instead of printing 5004 bytes. A board that stored
        // nothing compares as an empty image and fails as well.
        EXPECT_TRUE(boards.received[serial] == image) << serial;
    }
}

// Two boards fail with different statuses. The overall status is that of B2, the earlier in the
// list, whichever of the two ended first.
TEST(SeveralBoards, EndWithTheFirstFailureInListOrderAndTheSummary) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", -101}, {"C3", -1}});
    captured_output out;
    EXPECT_EQ(
        status_of(run_boards(plan(image, output_form::tagged), boards.program(), captured(out))),
        -101);

    // Each board's lines come in its own order; the summary comes last.
    const std::string text = out.on(out_stream::output);
    const std::string summary =
        "[A1] programmed\n[B2] failed (status -101): ERROR: B2 failed\n"
        "[C3] failed (status -1): ERROR: C3 failed\n1 of 3 boards programmed\n";
    // Stops the test before the subtraction below could wrap around on a text shorter than the
    // summary.
    ASSERT_GE(text.size(), summary.size());
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
    for (const char* serial : {"A1", "B2", "C3"}) {
        const std::string tag = "[" + std::string(serial) + "] ";
        // Lines of different boards may interleave, so each is looked up by its tag and only the
        // order within one board is checked. A line not found gives npos, the largest value, which
        // fails one of the comparisons below.
        const size_t restart = text.find(tag + "Rebooting board into bootloader mode.\n");
        const size_t eighty = text.find(tag + "Progress: 80%\n");
        const size_t hundred = text.find(tag + "Progress: 100%\n");
        EXPECT_LT(restart, eighty) << serial;
        EXPECT_LT(eighty, hundred) << serial;
        EXPECT_LT(hundred, text.size() - summary.size()) << serial;
    }
    const std::string errors = out.on(out_stream::error);
    // The tag is put before every line of a message, not just before its first.
    EXPECT_NE(errors.find("[B2] ERROR: B2 failed\n[B2] second line\n"), std::string::npos);
    EXPECT_NE(errors.find("[C3] ERROR: C3 failed\n[C3] second line\n"), std::string::npos);
}

// Standard output has to be readable by a program line by line, so human-readable failures go to
// standard error even in this form.
TEST(SeveralBoards, InJsonWriteOnlyEventsOnStandardOutput) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", -200}, {"C3", 0}});
    captured_output out;
    EXPECT_EQ(
        status_of(run_boards(plan(image, output_form::json), boards.program(), captured(out))),
        -200);
    size_t lines = 0;
    for (const captured_write& w : out.writes()) {
        if (w.stream != out_stream::output) {
            continue;
        }
        ++lines;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the prefix. With the check of its end, it shows that each write is
        // one whole line.
        EXPECT_EQ(w.text.rfind("{\"serial\": \"", 0), 0u) << w.text;
        EXPECT_EQ(w.text.substr(w.text.size() - 2), "}\n") << w.text;
    }
    // Per board: start, two tenths (80 and 100) and the end.
    EXPECT_EQ(lines, 12u);
    EXPECT_EQ(out.on(out_stream::error), "[B2] ERROR: B2 failed\n[B2] second line\n");
}

// The summary must be the last thing written, also where rows were drawn before it.
TEST(SeveralBoards, OnATerminalEndWithTheBlockThenTheSummary) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", -101}, {"C3", 0}});
    captured_output out;
    EXPECT_EQ(
        status_of(run_boards(plan(image, output_form::terminal), boards.program(), captured(out))),
        -101);
    const std::string text = out.on(out_stream::output);
    EXPECT_EQ(text.find("Rebooting"), std::string::npos) << "steps show in the rows only";
    const std::string summary =
        "[A1] programmed\n[B2] failed (status -101): ERROR: B2 failed\n[C3] programmed\n"
        "2 of 3 boards programmed\n";
    ASSERT_GE(text.size(), summary.size());
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
    EXPECT_EQ(out.on(out_stream::error), "[B2] ERROR: B2 failed\n[B2] second line\n");
}

TEST(SeveralBoards, WhatTheRecordSaysIsShownByTheBoardsFormAboveTheRows) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", 0}, {"C3", 0}});
    run_setup run = plan(image, output_form::terminal);
    // The record answers by the board's index in the list, so 1 is B2. An empty string means there
    // is nothing to show. Text that is returned does not fail the board: the status below stays 0.
    run.record = [](size_t board, const board_outcome&) {
        return board == 1 ? std::string("ERROR: Cannot write the log log.jsonl: disk full\n")
                          : std::string();
    };
    captured_output out;
    EXPECT_EQ(status_of(run_boards(run, boards.program(), captured(out))), 0);
    // Said by the board's form, which writes it above the rows, not past them.
    EXPECT_EQ(out.on(out_stream::error), "[B2] ERROR: Cannot write the log log.jsonl: disk full\n");
}

// The exception's own text follows a fixed opening and takes the board's failure: status -1, shown
// once on the error stream and once in the summary.
TEST(SeveralBoards, ABoardWhoseRunThrowsFailsAloneAndTheOthersGoOn) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", fake_boards::THROWS}, {"C3", 0}});
    captured_output out;
    const std::vector<board_outcome> outcomes =
        run_boards(plan(image, output_form::tagged), boards.program(), captured(out));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(programmed(outcomes[0]));
    EXPECT_EQ(outcomes[1].status, -1);
    EXPECT_TRUE(programmed(outcomes[2]));
    const std::string failure = "ERROR: The board's run failed unexpectedly: no more memory";
    EXPECT_EQ(out.on(out_stream::error), "[B2] " + failure + "\n");
    const std::string text = out.on(out_stream::output);
    EXPECT_NE(text.find("[B2] failed (status -1): " + failure + "\n"), std::string::npos) << text;
    EXPECT_TRUE(boards.received["A1"] == image && boards.received["C3"] == image);
}

// A board's form that keeps what it was told, and throws when told the end if asked to.
class kept_form : public board_events {
public:
    explicit kept_form(bool throws_at_end = false) : throws_at_end_(throws_at_end) {}

    // Called from the thread of the board's run while the test may hold the same form, so the text
    // is guarded.
    void message(out_stream, message_kind, std::string_view text) override {
        const std::lock_guard<std::mutex> hold(lock_);
        messages_ += text;
    }
    void finished(const board_outcome& outcome) override {
        // Thrown before the status is kept, so ends() of a throwing form stays empty.
        if (throws_at_end_) {
            throw std::runtime_error("the console went away");
        }
        const std::lock_guard<std::mutex> hold(lock_);
        ends_.push_back(outcome.status);
    }

    // Returns a copy made under the lock, not a reference that could change while it is read.
    std::string messages() {
        const std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }
    std::vector<int> ends() {
        const std::lock_guard<std::mutex> hold(lock_);
        return ends_;
    }

private:
    bool throws_at_end_;
    std::mutex lock_;
    std::string messages_;
    std::vector<int> ends_;
};

// Runs the engine directly, without the forms and the summary, to look at each board's outcome
// when a later step throws.
TEST(BoardRuns, ARecordOrAResultThatThrowsFailsThatBoardAloneAndNothingElse) {
    // Board 0 and 3 are recorded and shown; 1's record throws; 2's form throws at its end; 4
    // had failed, and its record throws too.
    const std::vector<int> statuses = {0, 0, 0, 0, -101};
    // Made at full size and never resized: each form holds a mutex and cannot be moved, and the
    // runs keep references to them. The form at index 2 goes unused, as board 2 gets the throwing
    // one.
    std::vector<kept_form> forms(5);
    kept_form throwing(true);
    std::vector<size_t> recorded;
    std::mutex lock;
    {
        // Its functions refer to the locals above, which are declared first so that they outlive
        // it. The inner scope ends it before recorded is read without the lock.
        board_runs runs(
            [&](size_t board, board_events&, const board_stop&) {
                board_outcome outcome;
                outcome.status = statuses[board];
                outcome.failure = outcome.status != 0 ? "ERROR: Invalid bootloader image.\n" : "";
                return outcome;
            },
            std::chrono::seconds(0), {},
            [&](size_t board, const board_outcome&) {
                // Thrown before the board is noted, so 1 and 4 do not appear in recorded.
                if (board == 1 || board == 4) {
                    throw std::runtime_error("no room for the record");
                }
                const std::lock_guard<std::mutex> hold(lock);
                recorded.push_back(board);
                return std::string();
            });
        for (size_t board = 0; board < statuses.size(); ++board) {
            runs.start(board, board == 2 ? static_cast<board_events&>(throwing) : forms[board]);
        }
        std::map<size_t, board_outcome> ended;
        // One wait may hand over several ended boards, in any order, so they are gathered by index
        // until all five are in.
        while (ended.size() < statuses.size()) {
            for (board_runs::ended& e : runs.wait()) {
                ended[e.board] = e.outcome;
            }
        }
        const std::string record =
            "ERROR: The board's run failed unexpectedly: no room for the record\n";
        const std::string form =
            "ERROR: The board's run failed unexpectedly: the console went away\n";
        EXPECT_TRUE(programmed(ended[0]));
        EXPECT_TRUE(programmed(ended[3]));
        // The run itself had succeeded; the throwing record turns its status from 0 to -1. The
        // form is told only the final status, once, so the record must come before the form's end.
        EXPECT_EQ(ended[1].status, -1);
        EXPECT_EQ(ended[1].failure, record);
        EXPECT_EQ(forms[1].messages(), record);
        EXPECT_EQ(forms[1].ends(), std::vector<int>{-1}) << "the form shows the failure";
        // Here the record had been made and only telling the end threw. The failure still reaches
        // the form as a message.
        EXPECT_EQ(ended[2].status, -1);
        EXPECT_EQ(ended[2].failure, form);
        EXPECT_EQ(throwing.messages(), form);
        EXPECT_EQ(ended[4].status, -101) << "a failed board keeps its status";
        // The new failure is added after the board's own text and does not replace it, so the
        // first cause is still readable.
        EXPECT_EQ(ended[4].failure, "ERROR: Invalid bootloader image.\n" + record);
    }
    // Threads end in any order, so the list is sorted before it is compared. Board 2 is in it
    // because its record came before its form threw.
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, (std::vector<size_t>{0, 2, 3}));
}

}  // namespace
