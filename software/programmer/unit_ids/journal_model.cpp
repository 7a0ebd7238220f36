// Replaying the journal's lines into what is out, what is back, and what to give next.
#include "unit_ids/journal_model.h"

#include <algorithm>
#include <utility>

#include "report/device_text.h"

// `latest_session_` has one entry for each session byte, holding the line number of its newest
// session line. Lines are numbered before they are taken, so 0 stands for a byte with no session
// line yet.
journal_model::journal_model(const id_sequence& ids, std::string definition,
                             std::string journal_path, bool reuse_serial)
    : ids_(ids),
      definition_(std::move(definition)),
      journal_path_(std::move(journal_path)),
      reuse_serial_(reuse_serial),
      latest_session_(SESSION_BYTES, 0) {}

journal_check journal_model::read(std::string_view bytes, std::vector<std::string>& warnings) {
    for (size_t at = 0;;) {
        const size_t end = bytes.find('\n', at);
        // Text after the last line feed is a line still incomplete. It is counted neither in
        // `lines_` nor in `offset_`, so `offset_` stays at its start and it can be read once it is
        // whole.
        if (end == std::string_view::npos) {
            return journal_check::ok;
        }
        const std::string_view text = bytes.substr(at, end - at);
        ++lines_;
        // `lines_` is raised before this call because warnings and session lines record the number
        // of the line being taken.
        const journal_check check = take_line(text, warnings);
        if (check != journal_check::ok) {
            // Left unread: a later read finds the same fault on the same line.
            --lines_;
            return check;
        }
        // The 1 is the line feed, which `text` leaves out.
        offset_ += text.size() + 1;
        at = end + 1;
    }
}

journal_check journal_model::take_line(std::string_view text, std::vector<std::string>& warnings) {
    const std::optional<journal_line> line = parse_journal_line(text, held_);
    // A line that cannot be used costs a warning, not the journal: reading goes on with the next
    // one. Only a missing or different definition stops it.
    const auto skip = [&] {
        warnings.push_back("WARNING: Line " + std::to_string(lines_) + " of the unit-ID journal " +
                           journal_path_ + " cannot be read and is skipped");
        return journal_check::ok;
    };
    if (!line) {
        return skip();
    }
    // The first line that can be read must be the definition, since the indexes of all later IDs
    // depend on it. Unreadable lines before it are skipped with a warning.
    if (!has_definition_) {
        if (line->kind != line_kind::definition) {
            return journal_check::no_definition;
        }
        if (line->definition != definition_) {
            return journal_check::other_definition;
        }
        has_definition_ = true;
        return journal_check::ok;
    }
    switch (line->kind) {
        case line_kind::definition:
            return skip();
        case line_kind::session:
            // The session number indexes `latest_session_`, so one out of range must not get
            // through; the same holds for reservations below. Outcomes are not held to it, as
            // their session is not used.
            if (line->session >= SESSION_BYTES) {
                return skip();
            }
            latest_session_[line->session] = lines_;
            return journal_check::ok;
        case line_kind::id:
            break;
    }
    const std::optional<uint64_t> index = ids_.index_of(line->id);
    if (!index || (line->state == id_state::reserved && line->session >= SESSION_BYTES)) {
        return skip();
    }
    take_id(*index, *line);
    return journal_check::ok;
}

void journal_model::take_id(uint64_t index, const journal_line& line) {
    // An ID never given before was never given back either.
    const bool fresh = !all_given_ && index >= next_never_;
    // Must come after `fresh` is worked out: it moves `next_never_` past this index, after which
    // no ID would look fresh.
    note_given(index);
    if (line.state == id_state::reserved) {
        if (!fresh) {
            take_back(index);
        }
        // A second reservation of an ID that is still open replaces the first holder, so the
        // latest line counts.
        holder& held = open_[index];
        held.serial.assign(line.serial);
        held.time.assign(line.time);
        held.session = line.session;
        // Remembers which session line the byte had at this point. When the byte is taken again
        // later, the difference shows that this reservation's run is over.
        held.session_line = latest_session_[line.session];
        return;
    }
    short_text serial;
    serial.assign(line.serial);
    // A reserved ID is not among those given back: its reservation took it from there.
    bool maybe_given_back = !fresh;
    // An outcome closes the reservation. The holder's serial is copied before the erase, as an
    // outcome line may leave it out and the entry is gone afterwards.
    if (const auto open = open_.find(index); open != open_.end()) {
        if (line.serial.empty()) {
            serial = open->second.serial;
        }
        open_.erase(open);
        maybe_given_back = false;
    }
    // Keeps an ID from being both in use and given back. A release is left out because it would
    // only put the index in again.
    if (maybe_given_back && line.state != id_state::released) {
        take_back(index);
    }
    switch (line.state) {
        case id_state::programmed:
            kept_.insert(index);
            if (reuse_serial_ && !serial.view().empty()) {
                // A serial programmed more than once maps to the ID of its latest programmed line.
                programmed_by_serial_[std::string(serial.view())] = index;
            }
            return;
        case id_state::released:
            // An outcome after a void, or a reused ID's failed run, leaves it out of use.
            if (!kept_.contains(index)) {
                given_back_.insert(index);
            }
            return;
        case id_state::voided:
            kept_.insert(index);
            return;
        case id_state::reserved:
            return;
    }
}

void journal_model::take_back(uint64_t index) {
    if (!given_back_.empty()) {
        given_back_.erase(index);
    }
}

void journal_model::note_given(uint64_t index) {
    // Indexes jumped over count as given: with `next_never_` at 3, noting index 7 moves it to 8,
    // and 3 to 6 are not offered as new.
    if (all_given_ || index < next_never_) {
        return;
    }
    // The last index may be 2^64 - 1, where adding 1 would wrap to 0 and offer every ID again, so
    // the end is kept as a flag.
    if (index == ids_.last_index()) {
        all_given_ = true;
    } else {
        next_never_ = index + 1;
    }
}

std::vector<open_reservation> journal_model::ended_reservations(
    const std::function<bool(uint32_t session)>& byte_free) const {
    std::vector<uint64_t> indexes;
    indexes.reserve(open_.size());
    for (const auto& [index, held] : open_) {
        indexes.push_back(index);
    }
    // Makes the result run in the order of the IDs, whatever order `open_` is walked in.
    std::sort(indexes.begin(), indexes.end());
    std::map<uint32_t, bool> free;
    std::vector<open_reservation> ended;
    for (const uint64_t index : indexes) {
        const holder& held = open_.at(index);
        bool gone = latest_session_[held.session] != held.session_line;
        if (!gone) {
            // Many reservations can share a session; the answer is kept so that `byte_free` is
            // called at most once for each byte and they all get the same verdict.
            auto [known, first_time] = free.emplace(held.session, false);
            if (first_time) {
                known->second = byte_free(held.session);
            }
            gone = known->second;
        }
        if (gone) {
            ended.push_back({index, ids_.text_at(index), std::string(held.serial.view()),
                             std::string(held.time.view()), held.session, held.session_line});
        }
    }
    return ended;
}

std::optional<id_choice> journal_model::choose(const std::string& serial) const {
    // A batch of one, so that single and grouped choices follow the same rules.
    return choose_each({serial}).front();
}

std::vector<std::optional<id_choice>> journal_model::choose_each(
    const std::vector<std::string>& serials) const {
    std::vector<std::optional<id_choice>> choices;
    std::vector<uint64_t> reused;
    // The choices advance local copies and record nothing in the model. Until the journal lines
    // for them are taken, another call makes the same choices.
    auto back = given_back_.begin();
    uint64_t next = next_never_;
    bool all_given = all_given_;
    for (const std::string& serial : serials) {
        if (reuse_serial_) {
            const auto own = programmed_by_serial_.find(serial);
            // A board gets its own ID again unless that ID is reserved now or was chosen earlier
            // in this batch. Of two boards with the same serial, the second therefore falls
            // through to another ID.
            if (own != programmed_by_serial_.end() && !open_.contains(own->second) &&
                std::find(reused.begin(), reused.end(), own->second) == reused.end()) {
                reused.push_back(own->second);
                choices.push_back(id_choice{own->second, true});
                continue;
            }
        }
        // IDs given back go before new ones. With only 4 given back and `next_never_` at 9, three
        // boards without an ID of their own get 4, 9 and 10.
        if (back != given_back_.end()) {
            choices.push_back(id_choice{*back++, false});
        } else if (!all_given) {
            choices.push_back(id_choice{next, false});
            // Checked before `next` is raised, which may wrap after the largest index; the flag
            // then keeps the wrapped value from being used.
            all_given = next == ids_.last_index();
            ++next;
        } else {
            // An empty entry keeps the choices in step with the serials, one for each.
            choices.push_back(std::nullopt);
        }
    }
    return choices;
}

uint64_t journal_model::ids_left() const {
    const uint64_t back = given_back_.size();
    if (all_given_) {
        return back;
    }
    // The never given, last_index() - next_never_ + 1 of them, and those given back, without
    // passing 2^64 - 1.
    const uint64_t never_but_one = ids_.last_index() - next_never_;
    // With last index 9, `next_never_` 7 and two given back, this is 2 + 1 + 2 = 5. An untouched
    // counter over all 64-bit numbers has 2^64 IDs, one more than fits, and reports 2^64 - 1.
    return never_but_one >= UINT64_MAX - back ? UINT64_MAX : never_but_one + 1 + back;
}

void journal_model::short_text::assign(std::string_view text) {
    // A text longer than the fixed room is cut to its first bytes, without an error.
    length_ = std::min(text.size(), bytes_.size());
    std::copy_n(text.data(), length_, bytes_.data());
}

std::string ended_reservation_warning(const open_reservation& reservation) {
    return "WARNING: Unit ID " + reservation.id + " was reserved for " +
           printable(reservation.serial) + " at " + reservation.time +
           " by a run that did not end; it is not given again";
}
