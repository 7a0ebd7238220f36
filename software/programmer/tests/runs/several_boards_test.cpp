// The several-board run with a stand-in for a board's run: threads, image sources, forms,
// summary and status; and what the engine does when telling a board's end throws.
#include "runs/several_boards.h"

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
#include "report/json_events.h"
#include "report/run_forms.h"
#include "report/summary.h"
#include "runs/board_runs.h"

namespace {

// 5002 bytes completed to 1251 words.
std::vector<uint8_t> test_image() {
    // Filled with zeros first, so bytes 5002 and 5003 are the padding that makes up the last of
    // the 1251 words.
    std::vector<uint8_t> bytes(5004, 0);
    for (size_t i = 0; i < 5002; ++i) {
        // The value wraps at 256: the bytes run 1, 8, 15 and so on to 253, then 4.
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

    // The program takes the word count from the options it is handed, not from this object, so
    // progress is right only if plan set it. The lambda points back to this object, which must
    // outlive the runs.
    board_program program() {
        return [this](const board_label& board, image_source& source, const run_options& options,
                      board_events& events, const board_stop&) {
            return run(board.serial, source, options.total_words, events);
        };
    }

    // Every board's run waits here until all are under way, or a generous time has passed.
    bool all_at_once = false;
    // Filled by the boards' threads under the lock and read by the tests after the run is over. A
    // run that throws adds nothing.
    std::map<std::string, std::vector<uint8_t>> received;
    size_t most_at_once = 0;

private:
    // Runs on the board's own thread. Everything but the end is told through the events; the end
    // is left to the caller, which gets the outcome or the exception.
    board_outcome run(const std::string& serial, image_source& source, uint32_t total_words,
                      board_events& report) {
        report.started();
        report.message(out_stream::output, message_kind::normal,
                       "Rebooting board into bootloader mode.\n");
        // Placed between the first message and the first read, so all the boards are under way
        // before any image is consumed.
        if (all_at_once) {
            wait_for_all();
        }
        // A serial number without a status throws here. No lock is needed, as the map is only read
        // once the object is made.
        const int status = statuses_.at(serial);
        std::vector<uint8_t> bytes;
        uint8_t chunk[CHUNK_SIZE];
        uint32_t sent = 0;
        // Reads until the source gives no more words. A negative count ends the loop just as zero
        // does.
        for (int words; (words = read_source_chunk(source, chunk)) > 0;) {
            // Words are four bytes each, so the chunk's bytes are words * 4; the rest of the
            // buffer may be left from an earlier read.
            bytes.insert(bytes.end(), chunk, chunk + words * 4);
            sent += static_cast<uint32_t>(words);
            report.chunk_taken(sent, total_words);
        }
        board_outcome outcome;
        outcome.status = status;
        // Comes after the reading and before received is written: the board fails late, with its
        // progress already shown.
        if (status == THROWS) {
            throw std::runtime_error("no more memory");
        }
        if (status != 0) {
            // The second line shows where a form keeps the whole text and where it cuts to the
            // first line.
            outcome.failure = "ERROR: " + serial + " failed\nsecond line\n";
            report.message(out_stream::error, message_kind::failure, outcome.failure);
        }
        // The map is shared by all the boards' threads. The lock is held to the end of the
        // function, past the insertion.
        const std::lock_guard<std::mutex> hold(lock_);
        received[serial] = bytes;
        return outcome;
    }

    // A meeting point for the boards' threads. The wait gives up the lock while it sleeps, so the
    // others can arrive; the last to come makes the condition true and its notification wakes the
    // rest. After ten seconds a board goes on alone, so the test fails or ends rather than hangs.
    void wait_for_all() {
        std::unique_lock<std::mutex> hold(lock_);
        ++running_;
        most_at_once = std::max(most_at_once, running_);
        changed_.notify_all();
        changed_.wait_for(hold, std::chrono::seconds(10),
                          [&] { return running_ == statuses_.size(); });
    }

    std::map<std::string, int> statuses_;
    // Guards received, most_at_once and running_, which the boards' threads change.
    std::mutex lock_;
    std::condition_variable changed_;
    size_t running_ = 0;
};

// Both the report and the run are given this same list. Its order decides the order of the summary
// and which failure gives the overall status.
const std::vector<board_label> BOARDS = {
    {"A1", 0, std::nullopt, false}, {"B2", 0, std::nullopt, false}, {"C3", 0, std::nullopt, false}};

// Only the image and the word count are set; a test adds a record if it needs one. The set refers
// to the image, so the image must be a variable that outlives the run.
board_set plan(const std::vector<uint8_t>& image) {
    board_set set;
    // Called for a source, it gives a new one at the start of the same bytes, so no board moves
    // another's reading position.
    set.image = [&image] { return image_source{nullptr, image.data(), image.size()}; };
    // 5004 bytes / 4, the length of test_image in words.
    set.options.total_words = 1251;
    return set;
}

enum class form { tagged, terminal, json };

// The tagged and the terminal form are the same class; giving it a rows_output is what makes it
// draw rows. JSON has a report of its own.
std::unique_ptr<run_report> report_for(form kind, captured_output& out) {
    switch (kind) {
        case form::tagged:
            return std::make_unique<several_boards>(BOARDS, 1251, out.writer(), colours{});
        case form::terminal:
            // Fixed answers of 80 and 24 replace questions to a real console, so the rows come out
            // the same on every machine.
            return std::make_unique<several_boards>(
                BOARDS, 1251, out.writer(), colours{},
                rows_output{out.writer(), {[] { return 80; }, [] { return 24; }, {}}, "#", {}});
        case form::json:
            // Leaves the switch for the return below, which also gives the function a value for
            // any other kind.
            break;
    }
    return std::make_unique<json_report>(out.writer(), "", true);
}

// The report is made for this one run and destroyed on return, so tests look at the output when
// nothing more can be written by it. The set is moved on and cannot be used again.
std::vector<board_outcome> run(board_set set, fake_boards& boards, form kind,
                               captured_output& out) {
    const std::unique_ptr<run_report> report = report_for(kind, out);
    return run_boards(BOARDS, std::move(set), boards.program(), *report);
}

int status_of(const std::vector<board_outcome>& outcomes) {
    return overall_status(outcomes);
}

TEST(SeveralBoards, RunAtOnceAndEachGetsTheWholeImage) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", 0}, {"C3", 0}});
    boards.all_at_once = true;
    captured_output out;
    // The tagged form is used here only because a report is needed; the test looks at the images
    // and the count.
    EXPECT_EQ(status_of(run(plan(image), boards, form::tagged, out)), 0);
    EXPECT_EQ(boards.most_at_once, 3u);
    for (const char* serial : {"A1", "B2", "C3"}) {
        // The comparison is made outside the macro's printing, so a difference shows the serial
        // number and not thousands of bytes.
        EXPECT_TRUE(boards.received[serial] == image) << serial;
    }
}

// B2 and C3 both fail. The status is B2's, as the list puts it first, and the boards' order of
// ending has no part in it.
TEST(SeveralBoards, EndWithTheFirstFailureInListOrderAndTheSummary) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", -101}, {"C3", -1}});
    captured_output out;
    EXPECT_EQ(status_of(run(plan(image), boards, form::tagged, out)), -101);

    // Each board's lines come in its own order; the summary comes last.
    const std::string text = out.on(out_stream::output);
    const std::string summary =
        "[A1] programmed\n[B2] failed (status -101): ERROR: B2 failed\n"
        "[C3] failed (status -1): ERROR: C3 failed\n1 of 3 boards programmed\n";
    // Without this, a text shorter than the summary would make the unsigned subtraction wrap and
    // substr throw.
    ASSERT_GE(text.size(), summary.size());
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
    for (const char* serial : {"A1", "B2", "C3"}) {
        const std::string tag = "[" + std::string(serial) + "] ";
        // The tag ties each line to its board, since lines of the three may be mixed. A missing
        // line is found at npos and breaks one of the comparisons, so absence fails as well as
        // wrong order.
        const size_t restart = text.find(tag + "Rebooting board into bootloader mode.\n");
        const size_t eighty = text.find(tag + "Progress: 80%\n");
        const size_t hundred = text.find(tag + "Progress: 100%\n");
        EXPECT_LT(restart, eighty) << serial;
        EXPECT_LT(eighty, hundred) << serial;
        EXPECT_LT(hundred, text.size() - summary.size()) << serial;
    }
    const std::string errors = out.on(out_stream::error);
    // Both lines of the failure carry the tag, so the second can still be told apart when boards'
    // errors are mixed.
    EXPECT_NE(errors.find("[B2] ERROR: B2 failed\n[B2] second line\n"), std::string::npos);
    EXPECT_NE(errors.find("[C3] ERROR: C3 failed\n[C3] second line\n"), std::string::npos);
}

// The failure text goes to standard error in plain tagged form, which leaves standard output to
// the events.
TEST(SeveralBoards, InJsonWriteOnlyEventsOnStandardOutput) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", -200}, {"C3", 0}});
    captured_output out;
    EXPECT_EQ(status_of(run(plan(image), boards, form::json, out)), -200);
    size_t lines = 0;
    for (const captured_write& w : out.writes()) {
        if (w.stream != out_stream::output) {
            continue;
        }
        ++lines;
        // With a start position of 0, rfind can match only at the beginning, so the result is 0
        // exactly when the text starts with this prefix.
        EXPECT_EQ(w.text.rfind("{\"serial\": \"", 0), 0u) << w.text;
        EXPECT_EQ(w.text.substr(w.text.size() - 2), "}\n") << w.text;
    }
    // Per board: start, two tenths (80 and 100) and the end.
    EXPECT_EQ(lines, 12u);
    EXPECT_EQ(out.on(out_stream::error), "[B2] ERROR: B2 failed\n[B2] second line\n");
}

// The same failure as in the tagged form gives the same status and summary; only what comes before
// the summary differs.
TEST(SeveralBoards, OnATerminalEndWithTheBlockThenTheSummary) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", -101}, {"C3", 0}});
    captured_output out;
    EXPECT_EQ(status_of(run(plan(image), boards, form::terminal, out)), -101);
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
    board_set set = plan(image);
    // The record is known by its counter, which follows the list from 1: A1 has 1, B2 has 2 and C3
    // has 3.
    set.record = [](const log_record& record) -> result<void> {
        if (record.counter == 2) {
            // A failure returned here is shown but does not change the board's outcome, so the
            // overall status stays 0. A record that throws does fail its board, as the last test
            // shows. The text has no line end; the form's output has one.
            return failure{-1, "ERROR: Cannot write the log log.jsonl: disk full"};
        }
        return {};
    };
    captured_output out;
    EXPECT_EQ(status_of(run(std::move(set), boards, form::terminal, out)), 0);
    // Said by the board's form, which writes it above the rows, not past them.
    EXPECT_EQ(out.on(out_stream::error), "[B2] ERROR: Cannot write the log log.jsonl: disk full\n");
}

// The exception must not leave the board's thread. It becomes a status of -1 and a message made of
// a fixed opening and the exception's own text, while A1 and C3 still get the whole image.
TEST(SeveralBoards, ABoardWhoseRunThrowsFailsAloneAndTheOthersGoOn) {
    const std::vector<uint8_t> image = test_image();
    fake_boards boards({{"A1", 0}, {"B2", fake_boards::THROWS}, {"C3", 0}});
    captured_output out;
    const std::vector<board_outcome> outcomes = run(plan(image), boards, form::tagged, out);
    // Checked fatally, since the lines below index the outcomes.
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

    // The runs call this from a board's thread while the test keeps the form, hence the lock.
    void message(out_stream, message_kind, std::string_view text) override {
        const std::lock_guard<std::mutex> hold(lock_);
        messages_ += text;
    }
    void finished(const board_outcome& outcome) override {
        // Thrown before anything is kept, so a throwing form records no end, only the messages it
        // was told.
        if (throws_at_end_) {
            throw std::runtime_error("the console went away");
        }
        const std::lock_guard<std::mutex> hold(lock_);
        ends_.push_back(outcome.status);
    }

    // The copy is made while the lock is held, so the caller's string does not change under it.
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

// Hands out the forms of boards "0" to "4", each kept; the form of board "2" throws at its end.
class kept_forms : public run_report {
public:
    // The caller owns the form it gets and may destroy it when the board ends, so it gets a thin
    // form_of, while the kept_form behind it stays with this object for the test to read. The
    // serial number is the index: "3" gives forms[3], and "5" would throw.
    std::unique_ptr<board_events> board_form(const board_label& board) override {
        const size_t i = std::stoul(board.serial);
        return std::make_unique<form_of>(i == 2 ? throwing : forms.at(i));
    }

    // Sized once and never changed, because every form_of refers to an element. Element 2 stays
    // unused, as board "2" gets the throwing form.
    std::vector<kept_form> forms = std::vector<kept_form>(5);
    kept_form throwing{true};

private:
    // The runs' own form of a board, passing everything on to one that the test keeps.
    class form_of : public board_events {
    public:
        explicit form_of(kept_form& kept) : kept_(kept) {}
        void message(out_stream stream, message_kind kind, std::string_view text) override {
            kept_.message(stream, kind, text);
        }
        void finished(const board_outcome& outcome) override { kept_.finished(outcome); }

    private:
        // A reference, so the kept_forms must outlive the runs that hold the form.
        kept_form& kept_;
    };
};

// Drives the engine itself and looks at each board's outcome when a step after its run throws.
TEST(BoardRuns, ARecordOrAResultThatThrowsFailsThatBoardAloneAndNothingElse) {
    // Board 0 and 3 are recorded and shown; 1's record throws; 2's form throws at its end; 4
    // had failed, and its record throws too.
    const std::vector<int> statuses = {0, 0, 0, 0, -101};
    // Declared outside the inner scope, so the forms are still there for every form_of the runs
    // hold.
    kept_forms report;
    std::vector<size_t> recorded;
    std::mutex lock;
    {
        board_set set;
        // An empty source will do, as the program below never reads it.
        set.image = [] { return image_source{}; };
        set.record = [&](const log_record& record) -> result<void> {
            // The record names its board only by serial number, which here is the index written as
            // text.
            const size_t i = std::stoul(record.serial);
            // Thrown before the push, so these two are missing from recorded.
            if (i == 1 || i == 4) {
                throw std::runtime_error("no room for the record");
            }
            // Records may be made on several boards' threads, and the vector is shared.
            const std::lock_guard<std::mutex> hold(lock);
            recorded.push_back(i);
            return {};
        };
        board_runs runs(
            std::move(set),
            [&](const board_label& board, image_source&, const run_options&, board_events&,
                const board_stop&) {
                board_outcome outcome;
                outcome.status = statuses[std::stoul(board.serial)];
                outcome.failure = outcome.status != 0 ? "ERROR: Invalid bootloader image.\n" : "";
                return outcome;
            },
            report);
        for (size_t board = 0; board < statuses.size(); ++board) {
            // The text of the index serves as the serial number, and the program, the record and
            // the forms all turn it back into the index.
            runs.start({std::to_string(board), 0, std::nullopt, false});
        }
        std::map<size_t, board_outcome> ended;
        // A wait can return one or several ended boards, in the order they end, so the loop counts
        // distinct boards and not calls.
        while (ended.size() < statuses.size()) {
            for (board_runs::ended& e : runs.wait()) {
                ended[std::stoul(e.board.serial)] = e.outcome;
            }
        }
        const std::string record =
            "ERROR: The board's run failed unexpectedly: no room for the record\n";
        const std::string form =
            "ERROR: The board's run failed unexpectedly: the console went away\n";
        EXPECT_TRUE(programmed(ended[0]));
        EXPECT_TRUE(programmed(ended[3]));
        // The run gave 0, but a board whose record throws counts as failed.
        EXPECT_EQ(ended[1].status, -1);
        EXPECT_EQ(ended[1].failure, record);
        EXPECT_EQ(report.forms[1].messages(), record);
        // Exactly one end, already with -1: the record is made before the form is told, so the
        // form never shows a success that is then taken back.
        EXPECT_EQ(report.forms[1].ends(), std::vector<int>{-1}) << "the form shows the failure";
        EXPECT_EQ(ended[2].status, -1);
        // Telling the end was what threw, so the outcome is changed afterwards and the form gets
        // the reason as a message.
        EXPECT_EQ(ended[2].failure, form);
        EXPECT_EQ(report.throwing.messages(), form);
        EXPECT_EQ(ended[4].status, -101) << "a failed board keeps its status";
        // The record's failure is appended to the text the board already had, so the cause of the
        // -101 is not lost.
        EXPECT_EQ(ended[4].failure, "ERROR: Invalid bootloader image.\n" + record);
    }
    std::sort(recorded.begin(), recorded.end());
    // Board 2 is here because its record was made before its form threw. The sort above removes
    // the chance order of the threads.
    EXPECT_EQ(recorded, (std::vector<size_t>{0, 2, 3}));
}

}  // namespace
