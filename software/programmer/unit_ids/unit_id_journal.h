// The unit-ID journal on the disk, shared by every program that gives IDs of one definition: on
// one computer, or on several with the journal on a shared folder. Each reservation and outcome
// is made under the journal's exclusive lock, held only while the lines appended since are read
// and the next are appended and flushed, never while a board runs; so the IDs given are distinct
// across all of them. The boards that start together reserve their IDs in one append, and the
// outcomes that come while another is being written go in the next append together, so that a
// flush serves many boards. Each program holds its own session byte of the journal's lock range
// for as long as it has the journal open.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board_link/stop.h"
#include "platform/file_lock.h"
#include "platform/shared_file.h"
#include "result/result.h"
#include "unit_ids/id_file.h"
#include "unit_ids/journal_lines.h"
#include "unit_ids/journal_model.h"
#include "unit_ids/unit_id.h"

// The session bytes' place in the lock range: behind the agreed byte that file_lock takes.
inline constexpr uint64_t SESSION_LOCK_OFFSET = LOCK_RANGE_OFFSET + 1;

// What the journal's lines say of the program that writes them.
struct journal_writer {
    std::string host;
    std::string version;  // as `programmer --version` prints it
};

class unit_id_journal;

struct opened_journal {
    std::unique_ptr<unit_id_journal> journal;
    std::vector<std::string> warnings;  // to say before any board, each "WARNING: ..."
};

// A reservation's ID, and what to say first whether or not one was given.
struct id_reservation {
    std::vector<std::string> warnings;  // each "WARNING: ..."
    result<unit_id> id;
};

class unit_id_journal {
public:
    // Opens the journal that `file` names, creating it with the definition as its first line
    // when it has no line yet, takes a session byte and appends the session's line. Reservations
    // of programs that ended are made void then, each with its warning. Fails with status -2 and
    // "ERROR: The unit-ID journal PATH belongs to another definition", or "ERROR: Cannot use the
    // unit-ID journal PATH: <reason>" when it cannot be opened, locked, read or written. `file`
    // must outlive the journal.
    static result<opened_journal> open(const unit_id_file& file, const journal_writer& writer,
                                       const stop_token& stop);

    ~unit_id_journal();
    unit_id_journal(const unit_id_journal&) = delete;
    unit_id_journal& operator=(const unit_id_journal&) = delete;

    // Reserves the next ID for `board`, the reservation flushed to the disk before it returns,
    // having voided the reservations of programs that ended meanwhile. From any thread. Fails
    // with status -1: "ERROR: No unit ID left in FILE", or the journal's message when it cannot be
    // locked (within FILE_LOCK_PATIENCE, or until `stop`), read or written. The warnings say
    // what was voided, lines that could not be read, and once "WARNING: Only N unit IDs left in
    // FILE" when fewer than warn-below remain.
    id_reservation reserve(const id_request& board, const stop_token& stop);

    // Reserves an ID for each of `boards` as reserve does one after the other, in their order,
    // but under one lock and in one append, flushed once before it returns: each board its own
    // ID, and no other program's reservation between them. The warnings of the journal go with
    // the first board's reservation, the few-left warning with the board that it is due at. When
    // the journal cannot be locked or written, every board fails with its message and none is
    // given an ID.
    std::vector<id_reservation> reserve_each(const std::vector<id_request>& boards,
                                             const stop_token& stop);

    // Appends the outcome of the run that `id` was reserved for (programmed, released or
    // voided), flushed before it returns. From any thread; the outcomes of threads that come
    // while another's is written are appended and flushed together. `stop` is the caller's: the
    // lock is tried at once even after a stop, and only waited for until it. Fails with status -1
    // and the journal's message; the ID is then void for the next program, its reservation having
    // no outcome.
    result<void> conclude(const unit_id& id, id_state state, const stop_token& stop = {});

    // The session byte this program holds.
    uint32_t session() const { return session_; }

private:
    unit_id_journal(const unit_id_file& file, journal_writer writer,
                    std::unique_ptr<shared_file> journal);

    // Each failure carries `status`: -2 while the journal is opened, -1 for a board.
    result<void> begin_session(const stop_token& stop, std::vector<std::string>& warnings);
    result<void> take_lock(const stop_token& stop, int status);
    // An outcome waiting to be appended, on the stack of the thread that concludes it.
    struct pending_outcome {
        std::string line;
        stop_token stop;
        bool written = false;  // tried: `fault` says how it went
        std::optional<failure> fault;
    };
    // Appends the outcomes of `batch` in one write under the lock, waited for until `stop`, the
    // writing thread's, and marks each written. When that stop ends the wait, only the outcomes
    // whose own stop came are given up; the others are put back for the next writer.
    void write_outcomes(std::vector<pending_outcome*> batch, const stop_token& stop);

    // Under the lock: the lines appended since, read into the model.
    result<void> read_new_lines(int status, std::vector<std::string>& warnings);
    // Under the lock: the void lines of the reservations whose session ended, with their
    // warnings.
    std::string void_ended(bool own_session_written, std::vector<std::string>& warnings);
    // Under the lock: the lines in one write, flushed.
    result<void> append(const std::string& lines, int status);
    // Under the lock: the few-left warning, when it is due and was not said.
    void warn_if_few(uint64_t left, std::vector<std::string>& warnings);
    failure cannot_use(const std::string& reason, int status) const;
    // Why the lock was not `held`.
    failure lock_refusal(const lock_result& got, int status) const;
    // The time and host that a line written now carries.
    line_context line_stamp() const;

    static constexpr char NO_LOCKS[] = "Its file system keeps no locks";

    const unit_id_file& file_;
    journal_writer writer_;
    std::unique_ptr<shared_file> journal_;
    file_lock lock_;  // its turn among the threads also keeps what follows
    journal_model model_;
    uint32_t session_ = 0;
    bool session_held_ = false;
    bool warned_few_ = false;

    std::mutex outcomes_mutex_;  // keeps what follows
    std::condition_variable outcomes_written_;
    std::vector<pending_outcome*> outcomes_;  // waiting for the next append
    bool writing_outcomes_ = false;           // by one of the threads that conclude
};
