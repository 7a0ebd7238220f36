// The unit-ID journal on the disk, shared by every program that gives IDs of one definition: on
// one computer, or on several with the journal on a shared folder. Each reservation and outcome
// is made under the journal's exclusive lock, held only while the lines appended since are read
// and the next is appended and flushed, never while a board runs; so the IDs given are distinct
// across all of them. Each program holds its own session byte of the journal's lock range for as
// long as it has the journal open.
#pragma once

#include <cstdint>
#include <memory>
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

    // Appends the outcome of the run that `id` was reserved for (programmed, released or
    // voided), flushed before it returns. From any thread. Fails with status -1 and the journal's
    // message; the ID is then void for the next program, its reservation having no outcome.
    result<void> conclude(const unit_id& id, id_state state, const stop_token& stop = {});

    // The session byte this program holds.
    uint32_t session() const { return session_; }

private:
    unit_id_journal(const unit_id_file& file, journal_writer writer,
                    std::unique_ptr<shared_file> journal);

    // Each failure carries `status`: -2 while the journal is opened, -1 for a board.
    result<void> begin_session(const stop_token& stop, std::vector<std::string>& warnings);
    result<void> take_lock(const stop_token& stop, int status);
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
};
