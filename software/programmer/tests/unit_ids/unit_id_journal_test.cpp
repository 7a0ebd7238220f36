// The unit-ID journal on the disk: created with its definition, refused for another, IDs distinct
// across journals open at once (and processes, on Linux), a batch of reservations in one append,
// outcomes that come together written together, reservations of ended programs voided once, torn
// lines, long journals, reuse, the last ID, and the lock waited for stoppably.
#include "unit_ids/unit_id_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "error_codes.h"
#include "journal_lock_elsewhere.h"
#include "result_checks.h"
#include "scratch_folder.h"

namespace {

// The first test looks for both strings word for word in the journal's definition line, so a
// change here must be made there too.
const journal_writer WRITER{"line4-station", "programmer 1.1.0"};

// A scratch folder with one parsed definition, shared by the journals a test opens on it. The
// definition is parsed straight from the string, with ids.txt given only as its path; the journal
// lies beside that path as ids.txt.journal and is not there until open() is first called.
class journal_folder {
public:
    // The few-left warning is asked for apart.
    explicit journal_folder(
        const std::string& definition = "offset 16\nformat u32le\nfirst 100\nlast 109\n",
        const std::string& warn_below = "warn-below 0\n")
        : file_(parse_unit_id_file(definition + warn_below, folder_.path("ids.txt"))) {
        // An EXPECT, as gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(file_.ok()) << file_.error().message;
    }

    const unit_id_file& file() const { return file_.value(); }
    const scratch_folder& folder() const { return folder_; }
    std::string journal_text() const { return folder_.read("ids.txt.journal"); }
    std::string journal_path() const { return folder_.path("ids.txt.journal"); }

    // Opens the journal as another program would.
    std::unique_ptr<unit_id_journal> open(std::vector<std::string>* warnings = nullptr) const {
        result<opened_journal> opened = unit_id_journal::open(file(), WRITER, {});
        EXPECT_TRUE(opened.ok()) << opened.error().message;
        // The EXPECT above does not end the function, so a failed open comes back as null; a test
        // that goes on to use the journal asks for non-null first where it matters.
        if (!opened.ok()) {
            return nullptr;
        }
        // A caller that passes a vector gets the warnings in it, replacing what it held. Without
        // one, a warning fails the test, so each plain open() also checks that opening had nothing
        // to say.
        if (warnings != nullptr) {
            *warnings = opened->warnings;
        } else {
            EXPECT_EQ(opened->warnings, std::vector<std::string>());
        }
        // The caller owns the journal, and its session lasts as long as the pointer: a bare
        // ids.open(); creates or extends the file and closes the session at the end of that
        // statement.
        return std::move(opened->journal);
    }

private:
    // Must stay declared before file_, whose initializer asks folder_ for a path; members are
    // initialized in the order of their declaration.
    scratch_folder folder_;
    result<unit_id_file> file_;
};

// Gives the ID's text, or the error's message in its place, so that comparing with "101" shows the
// reason when a reservation is refused. No outcome is written: the ID stays reserved for as long
// as the journal is open. As with open(), warnings fail the test unless a vector is passed.
std::string reserve(unit_id_journal& journal, const std::string& serial = "VK1",
                    std::vector<std::string>* warnings = nullptr) {
    id_reservation reservation = journal.reserve({serial, 3, "A3"}, {});
    if (warnings != nullptr) {
        *warnings = reservation.warnings;
    } else {
        EXPECT_EQ(reservation.warnings, std::vector<std::string>()) << serial;
    }
    return reservation.id.ok() ? reservation.id->text : reservation.id.error().message;
}

// For tests that need the whole unit_id, mostly to conclude it later. A refusal is recorded as a
// failure and an empty unit_id returned, so a thread calling this runs on; warnings are not looked
// at.
unit_id reserved(unit_id_journal& journal, const std::string& serial) {
    id_reservation reservation = journal.reserve({serial, 3, std::nullopt}, {});
    EXPECT_TRUE(reservation.id.ok()) << reservation.id.error().message;
    return reservation.id.ok() ? reservation.id.value() : unit_id{};
}

// Goes on one character after each match, so overlapping matches count too: "aa" is found twice in
// "aaa". Counting "\n" gives the number of finished lines.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(UnitIdJournal, IsCreatedWithItsDefinitionAndASessionLine) {
    const journal_folder ids;
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    ASSERT_NE(journal, nullptr);
    const std::string text = ids.journal_text();
    // rfind with position 0 can match at the start alone, so this asks whether the text begins so.
    // The expected piece stops at the quote that opens the time, which differs from run to run.
    // The step of 1 is written although the definition did not give one.
    EXPECT_EQ(
        text.rfind("{\"definition\": {\"first\":\"100\",\"format\":\"u32le\",\"last\":\"109\","
                   "\"offset\":16,\"step\":1}, \"time\": \"",
                   0),
        0u)
        << text;
    // The piece runs across the line end, which shows that the session line follows the definition
    // line directly, with nothing between them.
    EXPECT_NE(
        text.find(
            "\"host\": \"line4-station\", \"version\": \"programmer 1.1.0\"}\n{\"session\": 0, "),
        std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "\n"), 2u);

    // The first ID of the range 100 to 109 has index 0, and as u32le the value 100 becomes the
    // bytes 100, 0, 0, 0, the lowest first.
    const unit_id id = reserved(*journal, "VK000123");
    EXPECT_EQ(id.text, "100");
    EXPECT_EQ(id.index, 0u);
    EXPECT_EQ(id.offset, 16u);
    EXPECT_EQ(id.bytes, (std::vector<uint8_t>{100, 0, 0, 0}));
    EXPECT_EQ(id.serial, "VK000123");
    EXPECT_FALSE(id.reused);
    EXPECT_NE(ids.journal_text().find("{\"id\": \"100\", \"state\": \"reserved\", \"serial\": "
                                      "\"VK000123\", \"location\": 3, \"time\": \""),
              std::string::npos);
    EXPECT_TRUE(journal->conclude(id, id_state::programmed).ok());
    EXPECT_NE(ids.journal_text().find(
                  "{\"id\": \"100\", \"state\": \"programmed\", \"serial\": \"VK000123\", "),
              std::string::npos);
    // 100 was concluded as programmed, so it is not free again and the next in the range is given.
    EXPECT_EQ(reserve(*journal), "101");
}

TEST(UnitIdJournal, RefusesAJournalOfAnotherDefinitionOrNone) {
    const journal_folder ids;
    // Creates the journal and closes it at once; the definition line it leaves is what the cases
    // below are compared with.
    ids.open();
    const std::string before = ids.journal_text();
    const journal_folder other;
    // Each case differs from the journal's definition in a single key: last, offset, format, then
    // step. JOURNAL stands in for the path, which is known only when the test runs.
    const struct {
        std::string definition;
        std::string message;
    } cases[] = {
        {"offset 16\nformat u32le\nfirst 100\nlast 110\n",
         "ERROR: The unit-ID journal JOURNAL belongs to another definition"},
        {"offset 20\nformat u32le\nfirst 100\nlast 109\n",
         "ERROR: The unit-ID journal JOURNAL belongs to another definition"},
        {"offset 16\nformat u32be\nfirst 100\nlast 109\n",
         "ERROR: The unit-ID journal JOURNAL belongs to another definition"},
        {"offset 16\nformat u32le\nfirst 100\nlast 109\nstep 2\n",
         "ERROR: The unit-ID journal JOURNAL belongs to another definition"},
    };
    for (const auto& c : cases) {
        // Parsed under the path of the first definition, so that opening it leads to the journal
        // that is already there.
        const result<unit_id_file> changed =
            parse_unit_id_file(c.definition + "warn-below 0\n", ids.folder().path("ids.txt"));
        ASSERT_TRUE(changed.ok());
        const result<opened_journal> opened = unit_id_journal::open(changed.value(), WRITER, {});
        ASSERT_FALSE(opened.ok()) << c.definition;
        // A refusal to open carries -2, whereas the refused reservations in the tests below carry
        // -1.
        EXPECT_EQ(opened.error().status, -2);
        std::string expected = c.message;
        // The 7 is the length of the word JOURNAL. The search minds the case, so the lower-case
        // "journal" earlier in the message is not taken for it.
        expected.replace(expected.find("JOURNAL"), 7, ids.journal_path());
        EXPECT_EQ(opened.error().message, expected);
    }
    EXPECT_EQ(ids.journal_text(), before) << "a refused journal is left as it was";

    // Keys that are no part of the definition may differ.
    const result<unit_id_file> same = parse_unit_id_file(
        "offset 16\nformat u32le\nfirst 100\nlast 109\nreuse serial\nwarn-below 3\n",
        ids.folder().path("ids.txt"));
    EXPECT_TRUE(unit_id_journal::open(same.value(), WRITER, {}).ok());

    // Replaces the whole journal with a session line alone, so its first line holds no definition
    // to compare.
    ids.folder().write("ids.txt.journal", "{\"session\": 0}\n");
    const result<opened_journal> no_definition = unit_id_journal::open(ids.file(), WRITER, {});
    ASSERT_FALSE(no_definition.ok());
    EXPECT_EQ(no_definition.error().message, "ERROR: Cannot use the unit-ID journal " +
                                                 ids.journal_path() +
                                                 ": It does not begin with a unit-ID definition");

    // No journal was opened for this second definition yet, so its path is still free for a folder
    // to take.
    std::filesystem::create_directory(path_of_utf8(other.folder().path("ids.txt.journal")));
    const result<opened_journal> folder = unit_id_journal::open(other.file(), WRITER, {});
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().status, -2);
    EXPECT_EQ(folder.error().message, "ERROR: Cannot use the unit-ID journal " +
                                          other.journal_path() + ": " + reason_of(IS_A_FOLDER));
}

// Three journals with four threads each make 12 threads of 10 rounds, 120 reservations. Rounds 0
// and 5 of each thread release their ID, 24 in all, and the other 96 are programmed and must all
// differ.
TEST(UnitIdJournal, GivesDistinctIdsAcrossJournalsOpenAtOnce) {
    const journal_folder ids("offset 0\nformat u16le\nfirst 1\nlast 60000\n");
    std::vector<std::unique_ptr<unit_id_journal>> journals;
    for (int at = 0; at < 3; ++at) {
        journals.push_back(ids.open());
        ASSERT_NE(journals.back(), nullptr);
        EXPECT_EQ(journals.back()->session(), static_cast<uint32_t>(at)) << "a byte each";
    }
    // Several threads on each, as a station's boards, and each journal with its own descriptor.
    constexpr int THREADS = 4;
    constexpr int EACH = 10;
    // One list for each thread, all made before the threads start: each thread appends to its own
    // list alone, so no lock is needed and the outer vector never moves under them.
    std::vector<std::vector<std::string>> given(journals.size() * THREADS);
    std::vector<std::thread> threads;
    for (size_t at = 0; at < given.size(); ++at) {
        // The index is captured by value, as the loop changes it while the threads run. The rest
        // is captured by reference and outlives them, since they are joined below.
        threads.emplace_back([&, at] {
            unit_id_journal& journal = *journals[at % journals.size()];
            for (int round = 0; round < EACH; ++round) {
                const unit_id id = reserved(journal, "VK" + std::to_string(at));
                given[at].push_back(id.text);
                if (round % 5 == 0) {
                    // Given back, and given to someone again.
                    EXPECT_TRUE(journal.conclude(id, id_state::released).ok());
                } else {
                    EXPECT_TRUE(journal.conclude(id, id_state::programmed).ok());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> kept;
    size_t given_back = 0;
    for (const std::vector<std::string>& ids_of_thread : given) {
        for (size_t round = 0; round < ids_of_thread.size(); ++round) {
            // A released ID may rightly turn up again in another thread's list, so it is counted
            // but kept out of the set of IDs that must be distinct.
            if (round % 5 == 0) {
                ++given_back;
            } else {
                EXPECT_TRUE(kept.insert(ids_of_thread[round]).second)
                    << ids_of_thread[round] << " programmed twice";
            }
        }
    }
    EXPECT_EQ(kept.size() + given_back, given.size() * EACH);
    const std::string text = ids.journal_text();
    EXPECT_EQ(count_of(text, "\"state\": \"reserved\""), given.size() * EACH);
    // All three journals are still open and each reservation got its outcome, so there was nothing
    // to void.
    EXPECT_EQ(count_of(text, "\"state\": \"void\""), 0u);
}

#ifndef _WIN32
// Six children reserve and program 30 IDs each and send them through a pipe to the parent, which
// looks for duplicates among the 180. The journal is opened after the fork, so that no child
// shares an inherited descriptor.
TEST(UnitIdJournal, GivesDistinctIdsAcrossProcesses) {
    const journal_folder ids("offset 0\nformat u32le\nfirst 1\nlast 100000\n");
    constexpr int CHILDREN = 6;
    constexpr int EACH = 30;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < CHILDREN; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipe_ends[0]);
            // Each its own program: its own descriptor, session and lock.
            result<opened_journal> opened = unit_id_journal::open(ids.file(), WRITER, {});
            // The failures become the exit status, of which the parent sees eight bits; at most 30
            // can be counted here, so the number cannot wrap round to 0.
            int failures = opened.ok() ? 0 : 1;
            for (int round = 0; opened.ok() && round < EACH; ++round) {
                id_reservation reservation =
                    opened->journal->reserve({"VK" + std::to_string(child), 1, std::nullopt}, {});
                if (!reservation.id.ok() ||
                    !opened->journal->conclude(reservation.id.value(), id_state::programmed).ok()) {
                    ++failures;
                    continue;
                }
                const std::string line = reservation.id->text + "\n";
                // POSIX keeps a pipe write of up to PIPE_BUF bytes in one piece, so the short
                // lines of the six children do not mix and the parent can split at line ends.
                if (write(pipe_ends[1], line.data(), line.size()) !=
                    static_cast<ssize_t>(line.size())) {
                    ++failures;
                }
            }
            // Ends the child without running destructors or exit handlers; returning would carry
            // it on into the test runner with copies of the parent's objects.
            _exit(failures);
        }
        children.push_back(pid);
    }
    // The parent's own write end must be closed, or read() would never report the end of the data
    // and the loop below would not finish.
    close(pipe_ends[1]);
    std::string received;
    char piece[4096];
    // Read to the end before the children are waited for: a child blocked on a full pipe could not
    // exit. 0 means that all write ends are closed; a negative result, such as from an interrupted
    // call, is tried again.
    for (ssize_t got; (got = read(pipe_ends[0], piece, sizeof piece)) != 0;) {
        if (got > 0) {
            received.append(piece, static_cast<size_t>(got));
        }
    }
    close(pipe_ends[0]);
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::set<std::string> distinct;
    size_t count = 0;
    for (size_t at = 0, end; (end = received.find('\n', at)) != std::string::npos; at = end + 1) {
        distinct.insert(received.substr(at, end - at));
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(CHILDREN * EACH));
    EXPECT_EQ(distinct.size(), count) << "an ID given twice";
    // Nothing was released and the lowest free ID is given first, so 180 reservations should use
    // exactly 1 to 180.
    EXPECT_TRUE(distinct.contains("1") && distinct.contains(std::to_string(CHILDREN * EACH)))
        << "none skipped";
}

// The child reserves 100 and ends without an outcome. The system closes its descriptors and so
// drops its locks, and by that the next program can tell that the reservation's owner is gone.
TEST(UnitIdJournal, VoidsOnceWhatAKilledProgramReserved) {
    const journal_folder ids;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        result<opened_journal> opened = unit_id_journal::open(ids.file(), WRITER, {});
        const bool reserved_one =
            opened.ok() && opened->journal->reserve({"VK000123", 3, "A3"}, {}).id.ok();
        // Ends as a killed program does: no outcome, nothing closed by the program.
        _exit(reserved_one ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> warnings;
    const std::unique_ptr<unit_id_journal> next = ids.open(&warnings);
    ASSERT_EQ(warnings.size(), 1u);
    // The time of the reservation varies, so the message is checked in two parts: up to the
    // century of the year, and from the Z that ends the time.
    EXPECT_EQ(warnings[0].rfind("WARNING: Unit ID 100 was reserved for VK000123 at 20", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("Z by a run that did not end; it is not given again"),
              std::string::npos);
    // The voided 100 stays out of use. This call passes no vector, so it also checks that the
    // warning from opening is not repeated.
    EXPECT_EQ(reserve(*next), "101");
    EXPECT_EQ(count_of(ids.journal_text(), "{\"id\": \"100\", \"state\": \"void\""), 1u);
    // Said once: the next program finds it void.
    ids.open();
}
#endif

// The range holds 100000 IDs and the warning is due below 99900 left, so when the 101st is given.
// The batches alone take 20 times 6, or 120, so their journal passes that point however the two
// threads share the time.
TEST(UnitIdJournal, ReservesABatchInOneAppendWhileAnotherProgramReserves) {
    const journal_folder ids("offset 0\nformat u32le\nfirst 1\nlast 100000\n",
                             "warn-below 99900\n");
    std::vector<std::string> opening;
    const std::unique_ptr<unit_id_journal> batches = ids.open(&opening);
    const std::unique_ptr<unit_id_journal> other = ids.open(&opening);
    ASSERT_NE(batches, nullptr);
    ASSERT_NE(other, nullptr);
    constexpr int ROUNDS = 20;
    constexpr size_t BOARDS = 6;
    std::vector<std::string> given;
    std::vector<std::string> said;
    // The single reservations come from a second journal, which gives its own few-left warning; a
    // vector takes it here, or the helper would count it as a failure.
    std::thread singles([&] {
        for (int round = 0; round < ROUNDS * 3; ++round) {
            std::vector<std::string> ignored;
            reserve(*other, "OT" + std::to_string(round), &ignored);
        }
    });
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<id_request> boards;
        for (size_t board = 0; board < BOARDS; ++board) {
            boards.push_back({"VK" + std::to_string(board), static_cast<uint32_t>(board), "A"});
        }
        const std::vector<id_reservation> reserved = batches->reserve_each(boards, {});
        ASSERT_EQ(reserved.size(), BOARDS);
        for (size_t board = 0; board < BOARDS; ++board) {
            ASSERT_TRUE(reserved[board].id.ok()) << reserved[board].id.error().message;
            // Collected in the boards' order, so the last BOARDS entries are the current batch,
            // and each later group of six starts at a multiple of BOARDS.
            given.push_back(reserved[board].id->text);
            EXPECT_EQ(reserved[board].id->serial, boards[board].serial);
            said.insert(said.end(), reserved[board].warnings.begin(),
                        reserved[board].warnings.end());
        }
        // In the boards' order, the lowest first.
        EXPECT_TRUE(std::is_sorted(
            given.end() - BOARDS, given.end(),
            [](const auto& a, const auto& b) { return std::stoul(a) < std::stoul(b); }));
    }
    singles.join();
    // Each batch's lines stand together: no other program's line between them.
    const std::string text = ids.journal_text();
    for (size_t batch = 0; batch < given.size(); batch += BOARDS) {
        size_t at = text.find("{\"id\": \"" + given[batch] + "\", \"state\": \"reserved\"");
        ASSERT_NE(at, std::string::npos) << given[batch];
        for (size_t board = 0; board < BOARDS; ++board) {
            // The closing quote belongs to the compared piece, so that ID 1 does not match a line
            // for 10.
            const std::string start = "{\"id\": \"" + given[batch + board] + "\"";
            EXPECT_EQ(text.compare(at, start.size(), start), 0)
                << "board " << board << " of the batch from " << given[batch];
            // Steps to the start of the next line, where the next board of the same batch must
            // stand.
            at = text.find('\n', at) + 1;
        }
    }
    const std::set<std::string> distinct(given.begin(), given.end());
    EXPECT_EQ(distinct.size(), given.size()) << "an ID given twice";
    // 120 from the batches and 60 single ones make 180 reserved lines.
    EXPECT_EQ(count_of(text, "\"state\": \"reserved\""), given.size() + ROUNDS * 3)
        << "one each, the other program's among them";
    // The few-left warning once, with the board it was due at.
    EXPECT_EQ(said.size(), 1u);
}

// Two ways for a batch to fail: stopped while waiting for the lock, and a write cut short. In
// both, each board of the batch gets the error and none keeps an ID.
TEST(UnitIdJournal, ABatchThatFailsGivesNoBoardAnId) {
    const journal_folder ids;
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    journal_lock_elsewhere other(ids.journal_path());
    ASSERT_TRUE(other.held());
    const std::string before = ids.journal_text();
    stop_source stop;
    // Asked for before the call, so the result does not hang on timing: the lock is held elsewhere
    // and the stop is already there when the batch begins to wait.
    stop.request_stop();
    const std::vector<id_reservation> refused =
        journal->reserve_each({{"VK1", 1, "A1"}, {"VK2", 2, "A2"}}, stop.get_token());
    other.release();
    ASSERT_EQ(refused.size(), 2u);
    for (const id_reservation& board : refused) {
        ASSERT_FALSE(board.id.ok());
        EXPECT_EQ(board.id.error().status, -1);
        EXPECT_EQ(board.id.error().message, "ERROR: Cannot use the unit-ID journal " +
                                                ids.journal_path() +
                                                ": Stopped while another program held its lock");
    }
    EXPECT_EQ(ids.journal_text(), before);
#ifndef _WIN32
    // Another program's write fails after its first byte: the file may grow no further.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        result<opened_journal> child = unit_id_journal::open(ids.file(), WRITER, {});
        // Going past the file size limit raises SIGXFSZ, which ends the process by default;
        // ignored, it lets the write fail with an error that the journal can report.
        signal(SIGXFSZ, SIG_IGN);
        // Taken after the child's open, so its session line is already in the size. The one byte
        // to spare lets the batch's append begin but not finish.
        const auto most = static_cast<rlim_t>(ids.journal_text().size() + 1);
        const rlimit limit{most, most};
        // The limit holds for the child process alone, so the parent can still write to the
        // journal afterwards.
        bool each_refused = child.ok() && setrlimit(RLIMIT_FSIZE, &limit) == 0;
        std::vector<id_reservation> refused_each;
        if (each_refused) {
            refused_each = child->journal->reserve_each(
                {{"VK1", 1, "A1"}, {"VK2", 2, "A2"}, {"VK3", 3, "A3"}}, {});
        }
        for (const id_reservation& board : refused_each) {
            each_refused =
                each_refused && !board.id.ok() && board.id.error().status == -1 &&
                board.id.error().message.rfind(
                    "ERROR: Cannot use the unit-ID journal " + ids.journal_path() + ": ", 0) == 0;
        }
        _exit(each_refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The stray byte has no line end yet when this reservation reads the journal, so no warning is
    // expected here; it comes with the reservation after it.
    EXPECT_EQ(reserve(*journal, "VK4"), "100") << "none was given";
    // The byte that went is then a line of its own, skipped.
    std::vector<std::string> warnings;
    EXPECT_EQ(reserve(*journal, "VK5", &warnings), "101");
    EXPECT_EQ(warnings.size(), 1u);
#endif
}

// Sixteen threads conclude the boards of one batch at about the same time, the even ones as
// programmed and the odd ones as released. Each outcome must be in the journal once, whichever
// thread's write carried it.
TEST(UnitIdJournal, WritesTheOutcomesThatComeTogetherEachOnce) {
    const journal_folder ids("offset 0\nformat u32le\nfirst 1\nlast 1000\n");
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    constexpr size_t BOARDS = 16;
    std::vector<id_request> boards;
    for (size_t board = 0; board < BOARDS; ++board) {
        boards.push_back({"VK" + std::to_string(board), 1, std::nullopt});
    }
    const std::vector<id_reservation> reserved = journal->reserve_each(boards, {});
    std::vector<std::thread> threads;
    // Integers rather than vector<bool>, which packs its elements into shared words: threads
    // writing neighbouring elements would then race.
    std::vector<int> concluded(BOARDS, 0);
    for (size_t board = 0; board < BOARDS; ++board) {
        threads.emplace_back([&, board] {
            const id_state state = board % 2 == 0 ? id_state::programmed : id_state::released;
            concluded[board] = journal->conclude(reserved[board].id.value(), state).ok() ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(concluded, std::vector<int>(BOARDS, 1));
    const std::string text = ids.journal_text();
    for (size_t board = 0; board < BOARDS; ++board) {
        const std::string state = board % 2 == 0 ? "programmed" : "released";
        EXPECT_EQ(count_of(text, "{\"id\": \"" + reserved[board].id->text + "\", \"state\": \"" +
                                     state + "\", \"serial\": \"VK" + std::to_string(board) + "\""),
                  1u)
            << board;
    }
    // The definition, the session, 16 reservations and 16 outcomes: 34 lines.
    EXPECT_EQ(count_of(text, "\n"), 2 + 2 * BOARDS);
    // Board 0's ID is programmed, so board 1's is the lowest of those released and comes before
    // any that was never given.
    EXPECT_EQ(reserve(*journal, "VK99"), reserved[1].id->text) << "the first given back";
}

// Two outcomes wait for a lock held elsewhere and one of them is stopped. The sleeps make one
// order likely but do not ensure it, so the checks at the end accept both ways the stopped one can
// end.
TEST(UnitIdJournal, AnOutcomesStopGivesUpOnlyItself) {
    const journal_folder ids;
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    const std::vector<id_reservation> reserved =
        journal->reserve_each({{"VK1", 1, std::nullopt}, {"VK2", 2, std::nullopt}}, {});
    journal_lock_elsewhere other(ids.journal_path());
    ASSERT_TRUE(other.held());
    // The stopped board waits for the lock first, the other behind it, most likely; whichever
    // came first, the other board's outcome is written once the lock is free.
    stop_source stop;
    result<void> kept;
    std::future<result<void>> stopped = std::async(std::launch::async, [&] {
        return journal->conclude(reserved[0].id.value(), id_state::voided, stop.get_token());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread second(
        [&] { kept = journal->conclude(reserved[1].id.value(), id_state::programmed); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop.request_stop();
    // Behind the other board, the stopped one waits for their write.
    stopped.wait_for(std::chrono::seconds(1));
    other.release();
    // kept is written by this thread, so it may be read only after the join.
    second.join();
    const result<void> stopped_outcome = stopped.get();
    EXPECT_TRUE(kept.ok()) << kept.error().message;
    const std::string text = ids.journal_text();
    EXPECT_EQ(count_of(text, "{\"id\": \"101\", \"state\": \"programmed\""), 1u);
    // Either the outcome went out with the other board's write, and then it stands there once, or
    // it was given up and must have left nothing.
    if (stopped_outcome.ok()) {
        EXPECT_EQ(count_of(text, "{\"id\": \"100\", \"state\": \"void\""), 1u);
    } else {
        EXPECT_EQ(stopped_outcome.error().message,
                  "ERROR: Cannot use the unit-ID journal " + ids.journal_path() +
                      ": Stopped while another program held its lock");
        // The piece ends before the state's value, so it counts the lines of ID 100 in whatever
        // state; one means the reservation without an outcome.
        EXPECT_EQ(count_of(text, "{\"id\": \"100\", \"state\""), 1u) << "its reservation alone";
    }
}

TEST(UnitIdJournal, VoidsTheReservationsOfClosedJournalsButNotOfOpenOnes) {
    const journal_folder ids;
    std::unique_ptr<unit_id_journal> first = ids.open();
    std::unique_ptr<unit_id_journal> second = ids.open();
    const unit_id held_by_first = reserved(*first, "VK1");
    const unit_id held_by_second = reserved(*second, "VK2");
    // Another program that starts while both run voids nothing.
    std::unique_ptr<unit_id_journal> third = ids.open();
    EXPECT_EQ(reserve(*third, "VK3"), "102");

    // Closing the journal ends its session while 101 still has no outcome, much as when its
    // program ends.
    second.reset();
    std::vector<std::string> warnings;
    EXPECT_EQ(reserve(*third, "VK4", &warnings), "103");
    ASSERT_EQ(warnings.size(), 1u) << "found at the next reservation";
    EXPECT_EQ(warnings[0].rfind("WARNING: Unit ID 101 was reserved for VK2 at ", 0), 0u);
    EXPECT_EQ(reserve(*first, "VK5"), "104") << "said once, by the program that voided it";

    // An outcome after the void is kept, and the ID stays out of use; the live one's outcome
    // counts as ever.
    const result<opened_journal> late = unit_id_journal::open(ids.file(), WRITER, {});
    EXPECT_TRUE(late->journal->conclude(held_by_second, id_state::released).ok());
    EXPECT_TRUE(first->conclude(held_by_first, id_state::released).ok());
    // Both 100 and 101 now have a released line, but 101 was voided before. So 100 is the lowest
    // free ID, and the next reservation passes over 101 and the reserved 102 to 104 to give 105.
    EXPECT_EQ(reserve(*third, "VK6"), "100");
    EXPECT_EQ(reserve(*third, "VK7"), "105");
}

TEST(UnitIdJournal, PutsATornLineOnALineOfItsOwnAndSkipsIt) {
    const journal_folder ids;
    ids.open();
    // A reservation cut short by a power cut: its board was never opened.
    ids.folder().write("ids.txt.journal",
                       ids.journal_text() + "{\"id\": \"100\", \"state\": \"reserved\", \"ser");
    std::vector<std::string> warnings;
    const std::unique_ptr<unit_id_journal> journal = ids.open(&warnings);
    EXPECT_EQ(warnings, std::vector<std::string>()) << "not a line until it ends";
    const std::string text = ids.journal_text();
    // The new session ended the torn line before writing its own. It is session 0 again, since the
    // journal opened first was closed at once.
    EXPECT_NE(text.find("\"ser\n{\"session\": 0, "), std::string::npos) << text;

    // The torn piece is the third line, after the definition and the session. It names ID 100 but
    // does not count as a reservation, so 100 is still free.
    EXPECT_EQ(reserve(*journal, "VK1", &warnings), "100");
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"WARNING: Line 3 of the unit-ID journal " +
                                        ids.journal_path() + " cannot be read and is skipped"}));
    EXPECT_EQ(reserve(*journal, "VK2"), "101") << "said once";
}

// Writes 60000 good lines and an unreadable one of over three million characters in the middle,
// then checks that reading goes on correctly beyond it.
TEST(UnitIdJournal, ReadsAJournalOfManyBlocksAndALineLongerThanOne) {
    const journal_folder ids("offset 0\nformat u32le\nfirst 1\nlast 100000\n");
    ids.open();
    const line_context context{"2026-12-20T14:03:07.412Z", "line4-station"};
    std::string lines;
    for (int id = 1; id <= 30000; ++id) {
        lines += reservation_line(std::to_string(id), {"VK1", 3, "A3"}, 0, context);
        // Each ID gets an outcome, so none is voided at opening. 20000 is the only one released,
        // and it lies after the long line, so it is found only if reading continues there.
        lines += outcome_line(std::to_string(id),
                              id == 20000 ? id_state::released : id_state::programmed, "", context);
        if (id == 15000) {
            // The string and the object are left unclosed, so the line cannot be read. Two opening
            // lines and two for each of 15000 IDs make 30002 before it, hence 30003 in the
            // warning.
            lines += "{\"id\": \"" + std::string(3 << 20, '7') + "\n";
        }
    }
    ids.folder().write("ids.txt.journal", ids.journal_text() + lines);
    std::vector<std::string> warnings;
    const std::unique_ptr<unit_id_journal> journal = ids.open(&warnings);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"WARNING: Line 30003 of the unit-ID journal " +
                                        ids.journal_path() + " cannot be read and is skipped"}));
    EXPECT_EQ(reserve(*journal), "20000") << "given back beyond the long line";
    EXPECT_EQ(reserve(*journal), "30001");
}

TEST(UnitIdJournal, GivesABoardItsOwnIdAgainWithReuse) {
    const journal_folder ids("offset 0\nformat text:8\nfirst 100231\nlast 100300\nreuse serial\n");
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    const unit_id first = reserved(*journal, "VK000123");
    // text:8 fills the number up with zeros to eight digits, and the bytes are the characters
    // themselves, not a binary value.
    EXPECT_EQ(first.text, "00100231");
    EXPECT_EQ(first.bytes, (std::vector<uint8_t>{'0', '0', '1', '0', '0', '2', '3', '1'}));
    EXPECT_TRUE(journal->conclude(first, id_state::programmed).ok());
    EXPECT_EQ(reserve(*journal, "VK000124"), "00100232");

    const unit_id again = reserved(*journal, "VK000123");
    EXPECT_EQ(again.text, "00100231");
    EXPECT_TRUE(again.reused);
    // A failed rework gives the ID back to that board alone.
    EXPECT_TRUE(journal->conclude(again, id_state::released).ok());
    // Without reuse the released 00100231 would be the lowest free ID and go to this board; here
    // it is passed over, and 00100232 is taken, so 00100233 follows.
    EXPECT_EQ(reserve(*journal, "VK000125"), "00100233");
    // The temporary journal lives until the end of the whole expression, so the reference passed
    // to reserve() holds for the call.
    EXPECT_EQ(reserve(*ids.open(), "VK000123"), "00100231") << "in another program too";
}

// Five IDs and a limit of 3: after the second, 3 are left, which is not below the limit; after the
// third, 2 are left and the warning comes. The fourth and fifth pass no vector and so check that
// it is not repeated.
TEST(UnitIdJournal, SaysWhenFewAreLeftOnceAndWhenNoneIs) {
    const journal_folder ids("offset 0\nformat u16be\nfirst 1\nlast 5\n", "warn-below 3\n");
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    EXPECT_EQ(reserve(*journal), "1");
    EXPECT_EQ(reserve(*journal), "2");
    std::vector<std::string> warnings;
    EXPECT_EQ(reserve(*journal, "VK1", &warnings), "3");
    EXPECT_EQ(warnings, (std::vector<std::string>{"WARNING: Only 2 unit IDs left in " +
                                                  ids.folder().path("ids.txt")}));
    EXPECT_EQ(reserve(*journal), "4");
    EXPECT_EQ(reserve(*journal), "5");
    const id_reservation none = journal->reserve({"VK9", 1, std::nullopt}, {});
    ASSERT_FALSE(none.id.ok());
    EXPECT_EQ(none.id.error().status, -1);
    EXPECT_EQ(none.id.error().message, "ERROR: No unit ID left in " + ids.folder().path("ids.txt"));

    // Another program is told at once.
    std::vector<std::string> opening;
    // This journal has given no warning yet, so it gives its own at opening, even with 0 left; the
    // range being used up does not stop the journal from opening.
    ids.open(&opening);
    EXPECT_EQ(opening, (std::vector<std::string>{"WARNING: Only 0 unit IDs left in " +
                                                 ids.folder().path("ids.txt")}));
}

TEST(UnitIdJournal, StopsWaitingForTheLockOnAStop) {
    const journal_folder ids;
    const std::unique_ptr<unit_id_journal> journal = ids.open();
    // Another program holds the journal's lock.
    journal_lock_elsewhere other(ids.journal_path());
    ASSERT_TRUE(other.held());

    stop_source stop;
    // The stop comes from another thread, as reserve() blocks this one until the lock is free or
    // the stop is asked for.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    const id_reservation refused = journal->reserve({"VK1", 1, std::nullopt}, stop.get_token());
    stopper.join();
    ASSERT_FALSE(refused.id.ok());
    EXPECT_EQ(refused.id.error().status, -1);
    EXPECT_EQ(refused.id.error().message, "ERROR: Cannot use the unit-ID journal " +
                                              ids.journal_path() +
                                              ": Stopped while another program held its lock");
    other.release();
    EXPECT_EQ(reserve(*journal), "100") << "nothing was given";
}

TEST(UnitIdJournal, HoldsItsSessionByteUntilClosed) {
    const journal_folder ids;
    std::unique_ptr<unit_id_journal> journal = ids.open();
    // A second handle on the same file, as another program would have: the session's lock must
    // keep it out even within this process.
    const result<std::unique_ptr<shared_file>, failure_reason> opened =
        shared_file::open(ids.journal_path());
    ASSERT_TRUE(succeeded(opened));
    shared_file* const other = opened.value().get();
    // Each session locks one byte of its own, at a fixed offset plus the session's number, so
    // trying that byte tells whether the session is still open.
    const uint64_t byte = SESSION_LOCK_OFFSET + journal->session();
    EXPECT_EQ(value_of(try_lock_byte(other->native(), byte)), lock_outcome::busy);
    // Destroying the journal gives up the byte, and the same attempt that was refused as busy now
    // gets it.
    journal.reset();
    EXPECT_EQ(value_of(try_lock_byte(other->native(), byte)), lock_outcome::held);
    unlock_byte(other->native(), byte);
}

}  // namespace
