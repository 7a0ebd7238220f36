// The journal's file: each step under its exclusive lock, the session byte held all along.
#include "unit_ids/unit_id_journal.h"

#include <chrono>
#include <utility>

#include "report/log_record.h"

namespace {

// The journal's lines are read in blocks of this size: about eight thousand lines each.
constexpr size_t JOURNAL_BLOCK = size_t{1} << 20;

// Whether no program holds the session's byte now: then every session that named it has ended.
bool session_byte_free(native_file file, uint32_t session) {
    const uint64_t offset = SESSION_LOCK_OFFSET + session;
    // Only a lock gained here shows the byte to be free. Busy, an error and a file system without
    // locks all count as in use, so that in doubt no reservation is made void.
    if (!ended_as(try_lock_byte(file, offset), lock_outcome::held)) {
        return false;
    }
    // The lock was only a question. Kept, it would make the ended session look alive to other
    // programs. Both callers ask under the journal's exclusive lock, which a starting program also
    // needs before it looks for a byte.
    unlock_byte(file, offset);
    return true;
}

// The journal's exclusive lock, given up when it goes.
class held_lock {
public:
    // Takes over a lock that the caller has already gained: nothing is locked here, so it may be
    // built only after the lock was taken.
    held_lock(file_lock& lock, native_file file) : lock_(lock), file_(file) {}
    ~held_lock() { lock_.release(file_); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

private:
    file_lock& lock_;
    native_file file_;
};

}  // namespace

unit_id_journal::unit_id_journal(const unit_id_file& file, journal_writer writer,
                                 std::unique_ptr<shared_file> journal)
    : file_(file),
      writer_(std::move(writer)),
      journal_(std::move(journal)),
      model_(file.ids, journal_definition(file), file.journal_path, file.reuse_serial) {}

unit_id_journal::~unit_id_journal() {
    // Opening can fail before a byte was gained, and then there is none to give back. The file is
    // still open here, as members go only after this body.
    if (session_held_) {
        unlock_byte(journal_->native(), SESSION_LOCK_OFFSET + session_);
    }
}

result<opened_journal> unit_id_journal::open(const unit_id_file& file, const journal_writer& writer,
                                             const stop_token& stop) {
    result<std::unique_ptr<shared_file>, failure_reason> shared =
        shared_file::open(file.journal_path);
    if (!shared) {
        return failure{-2, "ERROR: Cannot use the unit-ID journal " + file.journal_path + ": " +
                               shared.error().text};
    }
    // Owned from here on, so that when begin_session fails the destructor gives back a session
    // byte already taken.
    std::unique_ptr<unit_id_journal> journal(
        new unit_id_journal(file, writer, std::move(shared.value())));
    std::vector<std::string> warnings;
    if (const result<void> begun = journal->begin_session(stop, warnings); !begun) {
        return begun.error();
    }
    return opened_journal{std::move(journal), std::move(warnings)};
}

result<void> unit_id_journal::begin_session(const stop_token& stop,
                                            std::vector<std::string>& warnings) {
    const std::string definition = journal_definition(file_);
    // Looked at before the lock is taken, so that a journal is neither read nor written without a
    // definition to compare with.
    if (definition.empty()) {
        return cannot_use("The list's IDs could not be hashed", -2);
    }
    if (result<void> locked = take_lock(stop, -2); !locked) {
        return locked;
    }
    const held_lock held(lock_, journal_->native());
    if (result<void> read = read_new_lines(-2, warnings); !read) {
        return read;
    }
    // The lowest byte that nobody holds: a program that ended left its byte free.
    for (session_ = 0; session_ < SESSION_BYTES && !session_held_; ++session_) {
        const lock_result got = try_lock_byte(journal_->native(), SESSION_LOCK_OFFSET + session_);
        if (!got) {
            return cannot_use(got.error().text, -2);
        }
        // The break skips the loop's increment, so session_ stays at the byte gained: with bytes 0
        // and 1 busy and 2 free, it is 2.
        if (got.value() == lock_outcome::held) {
            session_held_ = true;
            break;
        }
        if (got.value() != lock_outcome::busy) {
            return cannot_use(NO_LOCKS, -2);
        }
    }
    if (!session_held_) {
        return cannot_use(std::to_string(SESSION_BYTES) + " programs use it already", -2);
    }
    std::string lines;
    // Still under the lock after reading every line, so of several programs starting on a new
    // journal only one finds the definition missing.
    if (!model_.has_definition()) {
        lines = definition_line(definition, line_stamp(), writer_.version);
    }
    std::vector<std::string> voided;
    // With false, open reservations on the byte just gained count as ended too: they come from
    // earlier holders, as this session has made none yet.
    lines += void_ended(false, voided);
    lines += session_line(session_, line_stamp());
    if (result<void> appended = append(lines, -2); !appended) {
        return appended;
    }
    // Added only once the void lines are on the disk. After a failed append the reservations are
    // still open, and a later try voids them with the same warnings.
    warnings.insert(warnings.end(), voided.begin(), voided.end());
    warn_if_few(model_.ids_left(), warnings);
    return {};
}

id_reservation unit_id_journal::reserve(const id_request& board, const stop_token& stop) {
    // One board gives exactly one entry, also on failure, so front() is there.
    return std::move(reserve_each({board}, stop).front());
}

std::vector<id_reservation> unit_id_journal::reserve_each(const std::vector<id_request>& boards,
                                                          const stop_token& stop) {
    if (boards.empty()) {
        return {};
    }
    std::vector<std::string> warnings;
    // Gives one entry a board, as callers match them by position. The first carries the warnings
    // read up to the failure, since warnings is captured by reference.
    const auto each_failed = [&](const failure& why) {
        std::vector<id_reservation> failed;
        for (size_t at = 0; at < boards.size(); ++at) {
            failed.push_back({at == 0 ? warnings : std::vector<std::string>(), why});
        }
        return failed;
    };
    if (const result<void> locked = take_lock(stop, -1); !locked) {
        return each_failed(locked.error());
    }
    const held_lock held(lock_, journal_->native());
    if (const result<void> read = read_new_lines(-1, warnings); !read) {
        return each_failed(read.error());
    }
    std::vector<std::string> voided;
    // With true, reservations on this program's own byte are left alone: their boards may be
    // running now.
    std::string lines = void_ended(true, voided);
    std::vector<std::string> serials;
    for (const id_request& board : boards) {
        serials.push_back(serial_as_read(board.serial));
    }
    const std::vector<std::optional<id_choice>> choices = model_.choose_each(serials);
    std::vector<std::string> texts(boards.size());
    for (size_t at = 0; at < boards.size(); ++at) {
        // A board without a choice gets no line and its text stays empty; the others still get
        // theirs.
        if (choices[at]) {
            texts[at] = file_.ids.text_at(choices[at]->index);
            lines += reservation_line(texts[at], boards[at], session_, line_stamp());
        }
    }
    if (!lines.empty()) {
        // No ID leaves this method before its reservation is flushed. If the program dies after
        // that, the journal still shows the ID as taken.
        if (const result<void> appended = append(lines, -1); !appended) {
            return each_failed(appended.error());
        }
    }
    warnings.insert(warnings.end(), voided.begin(), voided.end());
    // The model reads the reservations with the next lines.
    uint64_t left = model_.ids_left();
    std::vector<id_reservation> reserved;
    for (size_t at = 0; at < boards.size(); ++at) {
        std::vector<std::string> said;
        if (at == 0) {
            said = std::move(warnings);
        }
        const std::optional<id_choice>& choice = choices[at];
        if (!choice) {
            reserved.push_back({said, failure{-1, "ERROR: No unit ID left in " + file_.path}});
            continue;
        }
        // The count was taken before the model read these reservations, so each new ID is taken
        // off by hand. A reused one was programmed before and never counted. From 5 left, three
        // boards of which the second reuses its ID see 4, 4 and 3.
        if (!choice->reused) {
            --left;
        }
        warn_if_few(left, said);
        reserved.push_back(
            {said, unit_id{choice->index, texts[at], file_.offset,
                           file_.ids.bytes_at(choice->index), boards[at].serial, choice->reused}});
    }
    return reserved;
}

result<void> unit_id_journal::conclude(const unit_id& id, id_state state, const stop_token& stop) {
    // The queue holds a pointer to this local, so the method must not return before it is marked
    // written; the loop sees to that.
    pending_outcome mine{outcome_line(id.text, state, id.serial, line_stamp()), stop, false, {}};
    std::unique_lock<std::mutex> lock(outcomes_mutex_);
    outcomes_.push_back(&mine);
    while (!mine.written) {
        if (writing_outcomes_) {
            // Waking proves nothing by itself: the loop looks again whether this outcome is
            // written, and if not, whether it is now this thread's turn to write.
            outcomes_written_.wait(lock);
            continue;
        }
        // Every outcome not yet written waits here, this one among them.
        writing_outcomes_ = true;
        std::vector<pending_outcome*> batch;
        // Leaves the queue empty, so outcomes that come during the write gather for the next
        // batch.
        batch.swap(outcomes_);
        // Without this, other threads could not queue their outcomes during the wait for the file
        // lock and the flush.
        lock.unlock();
        write_outcomes(std::move(batch), stop);
        lock.lock();
        writing_outcomes_ = false;
        // Wakes all: those whose outcome is written return, and one of any others becomes the next
        // writer.
        outcomes_written_.notify_all();
    }
    if (mine.fault) {
        return *mine.fault;
    }
    return {};
}

void unit_id_journal::write_outcomes(std::vector<pending_outcome*> batch, const stop_token& stop) {
    std::optional<failure> fault;
    const lock_result got = lock_.take(journal_->native(), stop);
    if (ended_as(got, lock_outcome::held)) {
        // Ends with this block, so the journal is free for others before the outcomes' mutex is
        // taken.
        const held_lock held(lock_, journal_->native());
        std::string lines;
        for (const pending_outcome* outcome : batch) {
            lines += outcome->line;
        }
        if (const result<void> appended = append(lines, -1); !appended) {
            fault = appended.error();
        }
    } else {
        fault = lock_refusal(got, -1);
    }
    // Under the mutex: a thread that finds its own written returns at once.
    const std::lock_guard<std::mutex> hold(outcomes_mutex_);
    std::vector<pending_outcome*> again;
    for (pending_outcome* outcome : batch) {
        // Say A writes for itself and B, and A's stop ends the wait: A gets the failure, while B,
        // not stopped, goes back and tries under its own stop.
        if (ended_as(got, lock_outcome::stopped) && !outcome->stop.stop_requested()) {
            // Another's stop ended the wait: this one waits with its own.
            again.push_back(outcome);
            continue;
        }
        outcome->fault = fault;
        // The last touch of this outcome: once the mutex is free, its thread may return and the
        // object is gone.
        outcome->written = true;
    }
    // Put before those that came meanwhile, so the older outcomes keep their place.
    outcomes_.insert(outcomes_.begin(), again.begin(), again.end());
}

result<void> unit_id_journal::take_lock(const stop_token& stop, int status) {
    const lock_result got = lock_.take(journal_->native(), stop);
    if (ended_as(got, lock_outcome::held)) {
        return {};
    }
    return lock_refusal(got, status);
}

failure unit_id_journal::lock_refusal(const lock_result& got, int status) const {
    if (ended_as(got, lock_outcome::unsupported)) {
        // Without the lock, two programs could give one ID.
        return cannot_use(NO_LOCKS, status);
    }
    return cannot_use(lock_failure_text(got), status);
}

result<void> unit_id_journal::read_new_lines(int status, std::vector<std::string>& warnings) {
    // A block at a time, so that a long journal costs a block of memory; a line longer than the
    // block is read again in a block twice as long.
    size_t block = JOURNAL_BLOCK;
    for (;;) {
        const uint64_t from = model_.offset();
        const result<std::string, failure_reason> bytes = journal_->read_from(from, block);
        if (!bytes) {
            return cannot_use(bytes.error().text, status);
        }
        switch (model_.read(bytes.value(), warnings)) {
            case journal_check::ok:
                break;
            case journal_check::other_definition:
                return failure{status, "ERROR: The unit-ID journal " + file_.journal_path +
                                           " belongs to another definition"};
            case journal_check::no_definition:
                return cannot_use("It does not begin with a unit-ID definition", status);
        }
        // Less than a full block means the journal's end was reached. A last line without its line
        // feed stays unread until a later call.
        if (bytes.value().size() < block) {
            return {};
        }
        // A full block without one complete line moves nothing forward, and reading it again at
        // the same size would loop forever. A line of 3 MiB is read at 1, 2 and then 4 MiB.
        if (model_.offset() == from) {
            block *= 2;
        }
    }
}

std::string unit_id_journal::void_ended(bool own_session_written,
                                        std::vector<std::string>& warnings) {
    const native_file file = journal_->native();
    // This program holds its own byte: a session there before its own ended.
    const std::vector<open_reservation> ended = model_.ended_reservations([&](uint32_t session) {
        // The own byte is answered without a probe, which would end by unlocking it and so could
        // give up this program's hold.
        return session == session_ ? !own_session_written : session_byte_free(file, session);
    });
    std::string lines;
    for (const open_reservation& reservation : ended) {
        // Voided, not released, as a released ID could be given to another board. The lines are
        // only built here; the caller must append them.
        lines += outcome_line(reservation.id, id_state::voided, reservation.serial, line_stamp());
        warnings.push_back(ended_reservation_warning(reservation));
    }
    return lines;
}

result<void> unit_id_journal::append(const std::string& lines, int status) {
    result<void, failure_reason> written = write_record_at_end(journal_->native(), lines, true);
    if (written) {
        // The model is not changed here: it learns of these lines when read_new_lines reads them
        // back from the file.
        written = flush_to_disk(journal_->native());
    }
    if (!written) {
        return cannot_use(written.error().text, status);
    }
    return {};
}

void unit_id_journal::warn_if_few(uint64_t left, std::vector<std::string>& warnings) {
    // Strictly fewer: with warn_below at 10, 10 left says nothing and 9 warns. At 0 it never
    // warns.
    if (!warned_few_ && left < file_.warn_below) {
        warned_few_ = true;
        warnings.push_back("WARNING: Only " + std::to_string(left) + " unit IDs left in " +
                           file_.path);
    }
}

failure unit_id_journal::cannot_use(const std::string& reason, int status) const {
    return {status, "ERROR: Cannot use the unit-ID journal " + file_.journal_path + ": " + reason};
}

line_context unit_id_journal::line_stamp() const {
    return {utc_time_text(std::chrono::system_clock::now()), writer_.host};
}
