// What the unit-ID journal says, built from its lines as they are read: which IDs are out, which
// a failed run gave back, which the reservations of ended programs hold, and which ID to give
// next. Pure: the journal's file feeds it the bytes it reads.
//
// An ID is given once. Its reservation holds it until its outcome: programmed and void keep it
// out of use for good (but for the board that has it, with reuse serial), released gives it back
// unless it was ever programmed or void. A reservation without an outcome holds it for as long as
// the program that made it runs; that program holds its session's byte of the journal's lock range
// all the while, so a byte that can be locked tells that every session that named it has ended.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "unit_ids/id_sequence.h"
#include "unit_ids/index_set.h"
#include "unit_ids/journal_lines.h"

// The bytes of the lock range that sessions may hold: as many programs may share a journal.
inline constexpr uint32_t SESSION_BYTES = 4096;

// A reservation without an outcome.
struct open_reservation {
    uint64_t index = 0;
    std::string id;  // its text form
    std::string serial;
    std::string time;
    uint32_t session = 0;       // its session's byte
    uint64_t session_line = 0;  // the line that began its session; 0 when none was read
};

struct id_choice {
    uint64_t index = 0;
    bool reused = false;  // the board's own programmed ID, given again
};

enum class journal_check : uint8_t {
    ok,
    other_definition,  // its definition is not the program's
    no_definition,     // its first line that can be read is no definition
};

class journal_model {
public:
    // For the IDs of `ids` as `definition` (journal_definition) records them; `journal_path`
    // names the journal in the warnings. With `reuse_serial`, a board gets its own programmed ID
    // again. `ids` must outlive the model.
    journal_model(const id_sequence& ids, std::string definition, std::string journal_path,
                  bool reuse_serial);

    // Takes the complete lines among `bytes`, the journal's bytes from offset() on; a line not
    // yet ended by a line feed is left for the next call. Each line that cannot be read is
    // skipped, with "WARNING: Line N of the unit-ID journal PATH cannot be read and is skipped"
    // added to `warnings`. Stops at the first readable line when that is not this definition.
    journal_check read(std::string_view bytes, std::vector<std::string>& warnings);

    // The journal's bytes taken so far: where the next read starts.
    uint64_t offset() const { return offset_; }
    // Whether the definition line was read: a journal without one is new.
    bool has_definition() const { return has_definition_; }

    // The reservations without an outcome whose session has ended: a later session named its
    // byte, or `byte_free` says that nobody holds it now (asked once per byte). In ID order.
    std::vector<open_reservation> ended_reservations(
        const std::function<bool(uint32_t session)>& byte_free) const;

    // The ID to give the board with serial number `serial` (as serial_as_read gives it): with
    // reuse serial, its own programmed ID unless a reservation holds that; else the lowest given
    // back, else the next never given. Empty when no ID is left.
    std::optional<id_choice> choose(const std::string& serial) const;
    // The IDs to give the boards with serial numbers `serials`, as choose gives them one after
    // the other, each reservation read before the next choice: one each, none given twice.
    std::vector<std::optional<id_choice>> choose_each(
        const std::vector<std::string>& serials) const;

    // How many IDs may still be given: never given, or given back. At most 2^64 - 1.
    uint64_t ids_left() const;

private:
    // A short text kept without an allocation of its own: a serial number as read is at most 32
    // bytes, a time as the journal writes it 24. A longer one is cut, and only ever shown.
    class short_text {
    public:
        void assign(std::string_view text);
        std::string_view view() const { return {bytes_.data(), length_}; }

    private:
        std::array<char, 32> bytes_{};
        size_t length_ = 0;
    };

    struct holder {
        short_text serial;
        short_text time;
        uint32_t session = 0;
        uint64_t session_line = 0;
    };

    journal_check take_line(std::string_view text, std::vector<std::string>& warnings);
    void take_id(uint64_t index, const journal_line& line);
    void note_given(uint64_t index);
    void take_back(uint64_t index);

    const id_sequence& ids_;
    std::string definition_;
    std::string journal_path_;
    bool reuse_serial_ = false;
    std::vector<std::string> held_;  // texts of the line being read

    uint64_t offset_ = 0;
    uint64_t lines_ = 0;
    bool has_definition_ = false;

    std::vector<uint64_t> latest_session_;  // per byte: the line that last began a session there
    std::unordered_map<uint64_t, holder> open_;  // reservations without an outcome, by index
    std::set<uint64_t> given_back_;
    index_set kept_;                                                  // IDs ever programmed or void
    std::unordered_map<std::string, uint64_t> programmed_by_serial_;  // with reuse serial only
    uint64_t next_never_ = 0;  // no ID from here on was ever given
    bool all_given_ = false;   // not even the last
};

// "WARNING: Unit ID X was reserved for SERIAL at TIME by a run that did not end; it is not given
// again", the serial number shown printable.
std::string ended_reservation_warning(const open_reservation& reservation);
