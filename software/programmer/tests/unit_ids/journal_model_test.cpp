// What the journal's lines say: the next ID, for one board or several, IDs given back, kept out and
// reused, reservations of ended programs, lines that cannot be read, and a journal of another
// definition.
#include "unit_ids/journal_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes journals as text, lets journal_model read them and checks its answers: which ID comes
// next, how many are left, what is warned of and which reservations were abandoned. Most tests use
// `replay`, which starts a journal with the definition and a session on byte 0, then hands the
// model the bytes beyond its offset as the journal grows. Journals that must be refused go to a
// bare model instead, because `replay` expects its reads to succeed. The set of indexes is tested
// by itself at the end.
const line_context CONTEXT{"2026-12-20T14:03:07.412Z", "line4-station"};

unit_id_file file_of(const std::string& text) {
    result<unit_id_file> file = parse_unit_id_file(text, "ids.txt");
    EXPECT_TRUE(file.ok()) << file.error().message;
    return std::move(file.value());
}

// Ten IDs, 100 to 109.
const std::string TEN = "offset 0\nformat u32le\nfirst 100\nlast 109\n";

std::string reserved(const std::string& id, const std::string& serial, uint32_t session = 0) {
    return reservation_line(id, {serial, 1, std::nullopt}, session, CONTEXT);
}

// Without a serial the line names just the ID, and the model has to take the board from the
// reservation before it, which the reuse tests depend on.
std::string outcome(const std::string& id, id_state state, const std::string& serial = "") {
    return outcome_line(id, state, serial, CONTEXT);
}

// A model that has read the definition and a session on byte 0, then `lines`.
class replay {
public:
    explicit replay(const std::string& file_text, const std::string& lines = "")
        : file_(file_of(file_text)),
          model_(file_.ids, journal_definition(file_), "ids.journal", file_.reuse_serial) {
        feed(definition_line(journal_definition(file_), CONTEXT, "programmer 1.1.0") +
             session_line(0, CONTEXT) + lines);
    }

    // The whole journal is kept, and the model gets what lies beyond its own offset. Bytes it has
    // not counted as read are thus handed over again with the next call, together with what was
    // added, which is how a line cut in two gets completed.
    void feed(const std::string& bytes) {
        journal_ += bytes;
        EXPECT_EQ(model_.read(std::string_view(journal_).substr(model_.offset()), warnings_),
                  journal_check::ok);
    }

    // Asking reserves nothing: the same question gives the same answer until more lines are fed.
    // "none" stands for an empty choice.
    std::string next(const std::string& serial = "VK1") const {
        const std::optional<id_choice> choice = model_.choose(serial);
        return choice ? file_.ids.text_at(choice->index) : "none";
    }

    std::string text_at(uint64_t index) const { return file_.ids.text_at(index); }
    journal_model& model() { return model_; }
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    // Declared before model_, whose constructor takes the IDs and the definition from it; members
    // are initialised in this order.
    unit_id_file file_;
    journal_model model_;
    std::string journal_;
    std::vector<std::string> warnings_;
};

TEST(JournalModel, GivesTheLowestGivenBackElseTheNextNeverGiven) {
    using id = id_state;
    const struct {
        const char* what;
        std::string lines;
        std::string next;
        // IDs that can be given again plus those above the highest reserved. With 105 reserved
        // first, 106 to 109 make 4; 100 to 104 were passed over and are not offered. With 100 and
        // 109 reserved nothing is left, though 101 to 108 have no line.
        uint64_t left;
    } cases[] = {
        {"a new journal", "", "100", 10},
        {"one reserved", reserved("100", "A"), "101", 9},
        {"reserved and programmed", reserved("100", "A") + outcome("100", id::programmed), "101",
         9},
        {"released: given again", reserved("100", "A") + outcome("100", id::released), "100", 10},
        {"the lowest of those given back",
         reserved("100", "A") + reserved("101", "B") + reserved("102", "C") +
             outcome("102", id::released) + outcome("101", id::released),
         "101", 9},
        {"void: never again", reserved("100", "A") + outcome("100", id::voided), "101", 9},
        {"released after a void stays out",
         reserved("100", "A") + outcome("100", id::voided) + outcome("100", id::released), "101",
         9},
        {"programmed after a void stays out",
         reserved("100", "A") + outcome("100", id::voided) + outcome("100", id::programmed), "101",
         9},
        {"released after programmed stays out",
         reserved("100", "A") + outcome("100", id::programmed) + reserved("100", "A") +
             outcome("100", id::released),
         "101", 9},
        {"a reservation without an outcome holds it",
         reserved("100", "A") + reserved("101", "B") + outcome("100", id::released) +
             reserved("100", "C"),
         "102", 8},
        {"the highest reserved counts, wherever it lies", reserved("105", "A"), "106", 4},
        {"every ID out", reserved("100", "A") + reserved("109", "B"), "none", 0},
        {"the last given back", reserved("109", "B") + outcome("109", id::released), "109", 1},
    };
    for (const auto& c : cases) {
        replay journal(TEN, c.lines);
        // In the case of a reservation without an outcome, 100 is released and then reserved anew,
        // so it is out again together with 101: the next is 102 and 8 are left.
        EXPECT_EQ(journal.next(), c.next) << c.what;
        EXPECT_EQ(journal.model().ids_left(), c.left) << c.what;
        EXPECT_EQ(journal.warnings(), std::vector<std::string>()) << c.what;
    }
}

TEST(JournalModel, CountsThroughListsAndWideCounters) {
    const std::string list_file = "offset 0\nformat text:4\nlist keys.txt\n";
    const unit_id_file file{
        "ids.txt",     0,     id_sequence::list(*parse_id_format("text:4"), {"K-9", "K-1", "K-5"}),
        "ids.journal", false, 100};
    journal_model model(file.ids, journal_definition(file), "ids.journal", false);
    std::vector<std::string> warnings;
    const std::string lines = definition_line(journal_definition(file), CONTEXT, "v") +
                              session_line(0, CONTEXT) + reserved("K-9", "A") +
                              reserved("K-1", "B") + outcome("K-9", id_state::released);
    ASSERT_EQ(model.read(lines, warnings), journal_check::ok);
    EXPECT_EQ(file.ids.text_at(model.choose("C")->index), "K-9") << "earliest in the list";
    EXPECT_EQ(model.ids_left(), 2u);

    replay whole("offset 0\nformat u64le\nfirst 0\nlast 18446744073709551615\n");
    // The counter spans 2^64 IDs, one more than a uint64_t can count, so the number left stops at
    // UINT64_MAX.
    EXPECT_EQ(whole.model().ids_left(), UINT64_MAX);
    whole.feed(reserved("18446744073709551615", "A"));
    // With the top value reserved there is no next one; a step past it would wrap round to 0 and
    // give out the lowest ID.
    EXPECT_EQ(whole.next(), "none");
    whole.feed(outcome("18446744073709551615", id_state::released));
    EXPECT_EQ(whole.next(), "18446744073709551615");

    replay stepped(
        "offset 0\nformat mac\nfirst 02:00:00:00:00:00\nlast 02:00:00:00:00:FF\nstep 16\n",
        reserved("02:00:00:00:00:10", "A"));
    // Step 16 gives 16 IDs, from :00 to :F0, and :FF is not among them. Reserving :10 takes the
    // second, so the third, :20, comes next and 14 remain; :00 was passed over.
    EXPECT_EQ(stepped.next(), "02:00:00:00:00:20");
    EXPECT_EQ(stepped.model().ids_left(), 14u);
}

TEST(JournalModel, GivesABoardItsOwnProgrammedIdWithReuse) {
    replay journal(TEN + "reuse serial\n",
                   reserved("100", "VK7") + outcome("100", id_state::programmed) +
                       reserved("101", "VK8") + outcome("101", id_state::programmed) +
                       reserved("102", "VK7") + outcome("102", id_state::programmed));
    EXPECT_EQ(journal.next("VK7"), "102") << "the latest it was programmed with";
    EXPECT_EQ(journal.next("VK8"), "101");
    replay without_reuse(TEN, reserved("100", "VK7") + outcome("100", id_state::programmed));
    EXPECT_EQ(without_reuse.next("VK7"), "101");
    EXPECT_EQ(journal.next("VK9"), "103");

    // Given again, and failed before the board held it: still the board's own.
    journal.feed(reserved("101", "VK8") + outcome("101", id_state::released));
    EXPECT_EQ(journal.next("VK8"), "101");
    // 101 was released, yet no other board may have it, as it was once programmed.
    EXPECT_EQ(journal.next("VK9"), "103");
    // While a run holds it, it is not given twice.
    journal.feed(reserved("101", "VK8"));
    // Its own ID is out and no other was given back, so the board gets a new one above 102.
    EXPECT_EQ(journal.next("VK8"), "103");
    // A void keeps it out for others, not for its board.
    journal.feed(outcome("101", id_state::voided));
    EXPECT_EQ(journal.next("VK8"), "101");
    // An outcome that names the board counts even when its reservation was voided.
    journal.feed(reserved("103", "VK9") + outcome("103", id_state::voided) +
                 outcome("103", id_state::programmed, "VK9"));
    EXPECT_EQ(journal.next("VK9"), "103");
}

TEST(JournalModel, ChoosesForSeveralBoardsAsOneAfterTheOther) {
    using id = id_state;
    const struct {
        const char* what;
        std::string file;
        std::string lines;
        std::vector<std::string> serials;
        std::vector<std::string> chosen;
    } cases[] = {
        {"the next never given, in order",
         TEN,
         reserved("100", "A"),
         {"B", "C", "D"},
         {"101", "102", "103"}},
        {"those given back first, lowest first",
         TEN,
         reserved("100", "A") + reserved("101", "B") + reserved("102", "C") +
             outcome("102", id::released) + outcome("100", id::released),
         {"D", "E", "F"},
         {"100", "102", "103"}},
        {"until none is left", TEN, reserved("107", "A"), {"B", "C", "D"}, {"108", "109", "none"}},
        {"the last given back when all were given",
         TEN,
         reserved("109", "A") + outcome("109", id::released),
         {"B", "C"},
         {"109", "none"}},
        {"each board its own with reuse",
         TEN + "reuse serial\n",
         reserved("100", "VK7") + outcome("100", id::programmed) + reserved("101", "VK8") +
             outcome("101", id::programmed),
         {"VK9", "VK8", "VK7"},
         {"102", "101", "100"}},
        {"a board's own ID once, if two report its serial",
         TEN + "reuse serial\n",
         reserved("100", "VK7") + outcome("100", id::programmed),
         {"VK7", "VK7"},
         {"100", "101"}},
    };
    for (const auto& c : cases) {
        replay journal(c.file, c.lines);
        std::vector<std::string> chosen;
        // The choices must not repeat within one call although nothing is reserved between them.
        // In the first reuse case VK9 is asked for first and still gets 102, since 100 and 101
        // belong to the boards behind it; when VK7 is asked for twice, the second gets 101, the
        // next never given.
        for (const std::optional<id_choice>& choice : journal.model().choose_each(c.serials)) {
            chosen.push_back(choice ? journal.text_at(choice->index) : "none");
        }
        EXPECT_EQ(chosen, c.chosen) << c.what;
        // choose_each leaves the model as it was, so a single question afterwards gets the first
        // answer.
        EXPECT_EQ(journal.next(c.serials.front()), c.chosen.front())
            << c.what << ": one board alone gets the first";
    }
}

TEST(JournalModel, FindsTheReservationsOfSessionsThatEnded) {
    // Left open are 100 on byte 0, 102 on byte 2 and 103 on byte 1; 101 was programmed.
    replay journal(TEN, session_line(1, CONTEXT) + reserved("100", "A", 0) +
                            reserved("101", "B", 1) + session_line(2, CONTEXT) +
                            reserved("102", "C", 2) + outcome("101", id_state::programmed) +
                            reserved("103", "D", 1));
    std::vector<uint32_t> asked;
    // `free` lists the bytes whose session counts as gone, and the callback answers from it,
    // noting each question. `asked` is emptied first, so it shows the questions of this call
    // alone.
    const auto ended_with = [&](std::vector<uint32_t> free) {
        asked.clear();
        std::vector<std::string> ids;
        for (const open_reservation& r : journal.model().ended_reservations([&](uint32_t byte) {
                 asked.push_back(byte);
                 return std::find(free.begin(), free.end(), byte) != free.end();
             })) {
            ids.push_back(r.id);
        }
        return ids;
    };
    EXPECT_EQ(ended_with({}), std::vector<std::string>());
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 2, 1})) << "each byte once, in ID order";
    EXPECT_EQ(ended_with({1, 5}), (std::vector<std::string>{"103"}));
    EXPECT_EQ(ended_with({0, 1, 2}), (std::vector<std::string>{"100", "102", "103"}));

    // A later session on byte 0 tells that the one before it there ended, whoever holds it now.
    journal.feed(session_line(0, CONTEXT) + reserved("104", "E", 0));
    // 100 was reserved under the earlier session on byte 0, so it is reported without a question.
    // Byte 0 is now asked about for 104, which belongs to the newer session, and comes last
    // because 104 is the highest ID.
    EXPECT_EQ(ended_with({}), (std::vector<std::string>{"100"}));
    EXPECT_EQ(asked, (std::vector<uint32_t>{2, 1, 0}));

    const std::vector<open_reservation> ended =
        journal.model().ended_reservations([](uint32_t) { return false; });
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended_reservation_warning(ended[0]),
              "WARNING: Unit ID 100 was reserved for A at 2026-12-20T14:03:07.412Z by a run that "
              "did not end; it is not given again");
    // Its void, once written and read, ends it.
    journal.feed(outcome("100", id_state::voided));
    EXPECT_TRUE(journal.model().ended_reservations([](uint32_t) { return false; }).empty());
    // 100 is void and stays out, and 104 is the highest reserved.
    EXPECT_EQ(journal.next(), "105");

    open_reservation odd;
    odd.id = "7";
    // The serial holds an escape byte that could steer a terminal; the warning prints it as "?"
    // and keeps the printable rest.
    odd.serial = std::string("VK\x1B[2J", 6);
    odd.time = "T";
    EXPECT_EQ(ended_reservation_warning(odd),
              "WARNING: Unit ID 7 was reserved for VK?[2J at T by a run that did not end; it is "
              "not given again");
}

TEST(JournalModel, SkipsLinesThatCannotBeReadAndWaitsForALineToEnd) {
    replay journal(TEN);
    // A line cut short by a crash, then the next program's line after the line feed it put first.
    journal.feed(std::string("{\"id\": \"100\", \"state\": \"res"));
    EXPECT_EQ(journal.warnings(), std::vector<std::string>()) << "not a line before it ends";
    const uint64_t before = journal.model().offset();
    journal.feed("\n" + reserved("101", "B") + "not json\n" +
                 reserved("999", "C") +  // no ID of this file
                 session_line(SESSION_BYTES, CONTEXT) + reserved("102", "D", SESSION_BYTES) +
                 definition_line("{}", CONTEXT, "v"));
    EXPECT_EQ(
        journal.warnings(),
        (std::vector<std::string>{
            "WARNING: Line 3 of the unit-ID journal ids.journal cannot be read and is skipped",
            "WARNING: Line 5 of the unit-ID journal ids.journal cannot be read and is skipped",
            "WARNING: Line 6 of the unit-ID journal ids.journal cannot be read and is skipped",
            "WARNING: Line 7 of the unit-ID journal ids.journal cannot be read and is skipped",
            "WARNING: Line 8 of the unit-ID journal ids.journal cannot be read and is skipped",
            "WARNING: Line 9 of the unit-ID journal ids.journal cannot be read and is skipped",
        }));
    EXPECT_GT(journal.model().offset(), before);
    EXPECT_EQ(journal.next(), "102") << "the torn reservation gave nothing";
}

TEST(JournalModel, ChecksTheFirstLineThatCanBeRead) {
    const unit_id_file file = file_of(TEN);
    const std::string ours = journal_definition(file);
    const unit_id_file other_file = file_of("offset 0\nformat u32le\nfirst 100\nlast 110\n");
    const std::string other = journal_definition(other_file);
    const struct {
        const char* what;
        std::string journal;
        journal_check check;
        // Whether this file's definition has been read, which a new or merely torn journal lacks
        // although its check is ok.
        bool defined;
        size_t warnings;
    } cases[] = {
        {"new", "", journal_check::ok, false, 0},
        {"only a torn line", "{\"defin", journal_check::ok, false, 0},
        {"ours", definition_line(ours, CONTEXT, "v"), journal_check::ok, true, 0},
        {"ours after a torn line", "{\"defin\n" + definition_line(ours, CONTEXT, "v"),
         journal_check::ok, true, 1},
        {"another", definition_line(other, CONTEXT, "v"), journal_check::other_definition, false,
         0},
        {"no definition first", session_line(0, CONTEXT) + definition_line(ours, CONTEXT, "v"),
         journal_check::no_definition, false, 0},
    };
    for (const auto& c : cases) {
        journal_model model(file.ids, ours, "ids.journal", false);
        std::vector<std::string> warnings;
        // A torn line that ends in a line feed is skipped with one warning and the search for the
        // definition goes on; without the line feed it is not judged yet. A readable line of
        // another kind ends the search, even when the right definition follows.
        EXPECT_EQ(model.read(c.journal, warnings), c.check) << c.what;
        EXPECT_EQ(model.has_definition(), c.defined) << c.what;
        EXPECT_EQ(warnings.size(), c.warnings) << c.what;
        if (c.check != journal_check::ok) {
            // Refused again, and the same way, by every later read.
            EXPECT_EQ(model.read(std::string_view(c.journal).substr(model.offset()), warnings),
                      c.check);
        }
    }
    // Guards the table: the two files differ in `last` alone, and if that did not show in the
    // definition, the case of another definition would test nothing.
    EXPECT_NE(ours, other);
}

TEST(JournalModel, ReadsALongJournalInPiecesAsWhole) {
    // Fed in pieces that cut lines anywhere, with lines that need the full parser and lines that
    // cannot be read among them.
    replay journal("offset 0\nformat u32le\nfirst 1\nlast 100000\nreuse serial\n");
    std::string lines;
    std::vector<std::string> expected;
    uint64_t line = 2;  // the definition and the session come first
    for (uint64_t id = 1; id <= 30000; ++id) {
        const std::string text = std::to_string(id);
        // A quote in the serial, at 7, 1007 and so on, puts an escape in the line; that is what
        // calls for the full parser.
        const std::string serial = id % 1000 == 7 ? "VK\"" + text : "VK" + text;
        lines += reserved(text, serial);
        lines += outcome(text, id % 3 == 0 ? id_state::released : id_state::programmed);
        line += 2;
        if (id % 4999 == 0) {
            lines += "{\"id\": \"" + text + "\", \"sta\n";
            expected.push_back("WARNING: Line " + std::to_string(++line) +
                               " of the unit-ID journal ids.journal cannot be read and is skipped");
        }
    }
    for (size_t at = 0; at < lines.size(); at += 4093) {
        journal.feed(lines.substr(at, 4093));
    }
    EXPECT_EQ(journal.warnings(), expected);
    EXPECT_EQ(journal.next("VK2"), "2") << "its own";
    EXPECT_EQ(journal.next("VK\"7007"), "7007") << "read by the full parser";
    // 3 was released and never programmed, so it is not VK3's own; another board without an ID
    // would get it too.
    EXPECT_EQ(journal.next("VK3"), "3") << "the lowest given back";
    // 70000 never given, 30001 to 100000, and the 10000 multiples of three that were given back.
    EXPECT_EQ(journal.model().ids_left(), 70000u + 10000u);
}

TEST(IndexSet, HoldsIndexesNearAndFar) {
    index_set set;
    const uint64_t far = uint64_t{1} << 40;
    // 63 and 64 lie on either side of a 64-bit word's edge. A plain bitmap reaching 2^40 would
    // take 128 GiB, so far indexes have to be held in another way; UINT64_MAX is the largest index
    // there is.
    for (const uint64_t index : std::vector<uint64_t>{0, 63, 64, 100000, far, UINT64_MAX}) {
        EXPECT_FALSE(set.contains(index)) << index;
        set.insert(index);
        EXPECT_TRUE(set.contains(index)) << index;
    }
    // Neighbours of the inserted indexes, which an error of one position would bring in.
    for (const uint64_t index : std::vector<uint64_t>{1, 62, 65, 99999, far + 1, UINT64_MAX - 1}) {
        EXPECT_FALSE(set.contains(index)) << index;
    }
}

}  // namespace
