// A board's unit ID through a run: taken, sent in its chunk or not, and its outcome recorded, so
// that the next board gets it again exactly when this board cannot hold it.
#include "unit_ids/board_unit_id.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_file.h"
#include "journal_lock_elsewhere.h"
#include "result_checks.h"
#include "scratch_folder.h"
#include "unit_ids/board_image.h"
#include "unit_ids/unit_id_journal.h"

namespace {

const journal_writer WRITER{"line4-station", "programmer 1.1.0"};

// IDs 100 to 109 at byte 4100, in the second of the image's three chunks.
class id_fixture {
public:
    id_fixture()
        : file_(parse_unit_id_file("offset 4100\nformat u32le\nfirst 100\nlast 109\nwarn-below 0\n",
                                   folder_.path("ids.txt"))) {
        EXPECT_TRUE(file_.ok()) << file_.error().message;
        image_.bytes.assign(2 * CHUNK_SIZE + 8, 0x5A);
        image_.file_bytes = image_.bytes.size();
    }

    std::unique_ptr<unit_id_journal> open(std::vector<std::string>* warnings = nullptr) const {
        result<opened_journal> opened = unit_id_journal::open(file_.value(), WRITER, {});
        EXPECT_TRUE(opened.ok()) << opened.error().message;
        if (!opened.ok()) {
            return nullptr;
        }
        if (warnings != nullptr) {
            *warnings = opened->warnings;
        }
        return std::move(opened->journal);
    }

    std::string journal_path() const { return file_->journal_path; }
    std::string journal_text() const { return folder_.read("ids.txt.journal"); }
    const image_in_memory& image() const { return image_; }

private:
    scratch_folder folder_;
    result<unit_id_file> file_;
    image_in_memory image_;
};

unit_id take(unit_id_journal& journal, const std::string& serial) {
    id_reservation reservation = journal.reserve({serial, 3, std::nullopt}, {});
    EXPECT_TRUE(reservation.id.ok()) << reservation.id.error().message;
    return reservation.id.ok() ? reservation.id.value() : unit_id{};
}

TEST(BoardUnitId, GivesTheIdToTheNextBoardOnlyWhenItsChunkNeverWent) {
    const struct {
        size_t chunks_sent;  // before the run ended
        bool programmed;
        id_state state;
        const char* closing;
        const char* next;  // the next board's ID
    } cases[] = {
        {0, false, id_state::released, "Unit ID 100 given back", "100"},
        {1, false, id_state::released, "Unit ID 100 given back", "100"},
        // Its chunk went out: a stop in the final wait, or the final restart failing.
        {2, false, id_state::voided, "Unit ID 100 void", "101"},
        {3, false, id_state::voided, "Unit ID 100 void", "101"},
        {3, true, id_state::programmed, "Unit ID 100 programmed", "101"},
    };
    for (const auto& c : cases) {
        const id_fixture ids;
        const std::unique_ptr<unit_id_journal> journal = ids.open();
        ASSERT_NE(journal, nullptr);
        const unit_id id = take(*journal, "VK1");
        EXPECT_EQ(unit_id_line(id), "Unit ID: 100");
        board_image image(ids.image(), id);
        for (size_t index = 0; index < c.chunks_sent; ++index) {
            image.chunk(index);
        }
        const id_ending ending = end_unit_id(*journal, id, c.programmed, image.id_taken(), {});
        EXPECT_EQ(ending.state, c.state) << c.chunks_sent;
        EXPECT_EQ(ending.fault, std::nullopt);
        EXPECT_EQ(unit_id_closing_line(id.text, ending.state), c.closing);
        EXPECT_NE(ids.journal_text().find("{\"id\": \"100\", \"state\": \"" +
                                          std::string(state_name(c.state)) + "\""),
                  std::string::npos)
            << ids.journal_text();
        EXPECT_EQ(take(*journal, "VK2").text, c.next) << c.chunks_sent;
    }
}

// An attempt that sent the ID's chunk leaves it void even when a later attempt fails sooner.
TEST(BoardUnitId, StaysVoidOnceAnyAttemptSentItsChunk) {
    const id_fixture ids;
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    ASSERT_NE(journal, nullptr);
    const unit_id id = take(*journal, "VK1");
    board_image image(ids.image(), id);
    image.chunk(0);
    image.chunk(1);
    image.chunk(0);
    EXPECT_EQ(end_unit_id(*journal, id, false, image.id_taken(), {}).state, id_state::voided);
}

// The outcome could not be written: the board keeps its result, the failure is said, and an ID
// that was to be given back is void, as the next program finds it.
TEST(BoardUnitId, TellsAnOutcomeThatCouldNotBeWrittenAsVoid) {
    const struct {
        bool programmed;
        id_state state;
    } cases[] = {{false, id_state::voided}, {true, id_state::programmed}};
    for (const auto& c : cases) {
        const id_fixture ids;
        std::unique_ptr<unit_id_journal> journal = ids.open();
        ASSERT_NE(journal, nullptr);
        const unit_id id = take(*journal, "VK1");
        // Another program holds the journal's lock, and the run was stopped.
        journal_lock_elsewhere other(ids.journal_path());
        ASSERT_TRUE(other.held());
        stop_source stop;
        stop.request_stop();
        const id_ending ending = end_unit_id(*journal, id, c.programmed, false, stop.get_token());
        other.release();
        EXPECT_EQ(ending.state, c.state);
        ASSERT_TRUE(ending.fault.has_value());
        EXPECT_EQ(ending.fault->status, -1);
        EXPECT_EQ(ending.fault->message, "ERROR: Cannot use the unit-ID journal " +
                                             ids.journal_path() +
                                             ": Stopped while another program held its lock");
        journal.reset();

        std::vector<std::string> warnings;
        const std::unique_ptr<unit_id_journal> next = ids.open(&warnings);
        ASSERT_NE(next, nullptr);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("WARNING: Unit ID 100 was reserved for VK1 at ", 0), 0u)
            << warnings[0];
        EXPECT_EQ(take(*next, "VK2").text, "101");
    }
}

}  // namespace
