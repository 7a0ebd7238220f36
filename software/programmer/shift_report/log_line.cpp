// Log lines read through nlohmann-json's event parser: only the keys the report uses are kept, so
// that a long log is read without building a document per line.
#include "shift_report/log_line.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "shift_report/record_time.h"

namespace {

using json = nlohmann::json;

// Turns one line of JSON into a record, or into none when a needed key is missing or has an
// unfitting value. The parser's events go to an object that tracks the nesting depth and the
// current key, and keeps the values of the known top-level keys with their kind. Nothing is judged
// while parsing, apart from the line having to be an object; the kinds, ranges and combinations
// are checked afterwards, when the record is built from the kept values.
enum field : uint8_t {
    TIME,
    SERIAL,
    HOST,
    LOCATION,
    SLOT,
    BATCH,
    STATUS,
    INTERRUPTED,
    MESSAGE,
    SECONDS,
    ATTEMPTS,
    FIELDS,
    // Equal to the number of known fields, so it is one past the end of the value array and must
    // not be used as an index; slot() turns it away first.
    OTHER = FIELDS,
};

// Must keep the order of the enumerators, because a name's position here is cast to its field.
constexpr std::array<std::string_view, FIELDS> FIELD_NAMES = {
    "time",   "serial",      "host",    "location", "slot",     "batch",
    "status", "interrupted", "message", "seconds",  "attempts",
};

// Absent and null are kept apart: an interrupted run must have a status of null, and a record
// without the key is rejected.
enum class kind : uint8_t { absent, null, boolean, integer, number, text, composite };

// A top-level key's value, as far as the report cares.
struct value {
    kind type = kind::absent;
    bool flag = false;
    int64_t integer = 0;  // also for integers that do not fit, marked as such by `too_large`
    bool too_large = false;
    double number = 0;
    std::string text;
};

// Takes the parser's events for one line; the keys of nested values are passed over.
class record_events {
public:
    bool null() { return take(kind::null); }
    bool boolean(bool flag) {
        if (value* v = slot(kind::boolean)) {
            v->flag = flag;
        }
        // Returning false stops the parser, here and in the other events.
        return at_top();
    }
    bool number_integer(json::number_integer_t number) {
        if (value* v = slot(kind::integer)) {
            v->integer = number;
            // Kept as a floating-point number too, so that seconds may be written as 3 as well as
            // 3.0.
            v->number = static_cast<double>(number);
        }
        return at_top();
    }
    bool number_unsigned(json::number_unsigned_t number) {
        if (value* v = slot(kind::integer)) {
            // 9223372036854775808 is one more than int64_t holds: it is marked too large and its
            // integer stays 0, while `number` keeps its approximate size.
            v->too_large = number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            v->integer = v->too_large ? 0 : static_cast<int64_t>(number);
            v->number = static_cast<double>(number);
        }
        return at_top();
    }
    bool number_float(json::number_float_t number, const std::string&) {
        if (value* v = slot(kind::number)) {
            v->number = number;
        }
        return at_top();
    }
    bool string(std::string& text) {
        if (value* v = slot(kind::text)) {
            v->text = text;
        }
        return at_top();
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(); }
    bool end_object() { return close(); }
    // A list at the top level is refused here, whereas start_object() lets an object open at depth
    // 0.
    bool start_array(std::size_t) { return depth_ > 0 && open(); }
    bool end_array() { return close(); }
    bool key(std::string& name) {
        // Keys of nested objects leave current_ alone; their values are dropped by slot() because
        // of the depth.
        if (depth_ == 1) {
            current_ = OTHER;
            for (size_t i = 0; i < FIELDS; ++i) {
                if (FIELD_NAMES[i] == name) {
                    current_ = static_cast<field>(i);
                }
            }
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

    const value& operator[](field f) const { return values_[f]; }

private:
    // A scalar is a record's value only inside its object; a line of one scalar is no record.
    bool at_top() const { return depth_ > 0; }

    // Gives the place for a value of the current key, or null when the value is nested or its key
    // unknown. The place is cleared first, so when a key is repeated the last value wins and
    // nothing of the earlier one remains.
    value* slot(kind type) {
        if (depth_ != 1 || current_ == OTHER) {
            return nullptr;
        }
        value& v = values_[current_];
        v = value{};
        v.type = type;
        return &v;
    }

    bool take(kind type) {
        slot(type);
        return at_top();
    }

    bool open() {
        // Recorded before the depth grows, while slot() still accepts it. A serial given as an
        // object is thus marked composite and later fails as a text.
        if (depth_ == 1) {
            slot(kind::composite);
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    field current_ = OTHER;
    std::array<value, FIELDS> values_;
};

std::optional<std::string> text_of(const value& v) {
    if (v.type == kind::text) {
        return v.text;
    }
    return std::nullopt;
}

// A key that may be left out or be null for none, or hold a text.
bool optional_text(const value& v, std::optional<std::string>& out) {
    if (v.type == kind::absent || v.type == kind::null) {
        out.reset();
        return true;
    }
    // A number, boolean or nested value gives no text, so the key is present but wrong and the
    // record is rejected.
    out = text_of(v);
    return out.has_value();
}

bool whole_number(const value& v, int64_t low, int64_t high, int64_t& out) {
    // The too_large test is needed because such a value has integer 0, which would pass as
    // location 0.
    if (v.type != kind::integer || v.too_large || v.integer < low || v.integer > high) {
        return false;
    }
    out = v.integer;
    return true;
}

// How the run ended: a status of 0 or another, or no status for an interrupted run.
bool end_of(const value& status, const value& interrupted, run_end& end) {
    // An "interrupted" of false counts the same as leaving the key out.
    const bool marked = interrupted.type == kind::boolean && interrupted.flag;
    if (interrupted.type != kind::absent && interrupted.type != kind::boolean) {
        return false;
    }
    if (status.type == kind::null) {
        end = run_end::interrupted;
        // A null status without the mark is rejected; `end` has been set by then, but the caller
        // drops the record.
        return marked;
    }
    // Also rejects a missing status, and a numeric status on a run marked as interrupted.
    if (status.type != kind::integer || marked) {
        return false;
    }
    // A status too large for int64_t has integer 0 and would pass as programmed without the second
    // test.
    end = status.integer == 0 && !status.too_large ? run_end::programmed : run_end::failed;
    return true;
}

std::optional<shift_record> record_from(const record_events& events) {
    shift_record record;
    const std::optional<int64_t> time =
        events[TIME].type == kind::text ? utc_milliseconds(events[TIME].text) : std::nullopt;
    const std::optional<std::string> serial = text_of(events[SERIAL]);
    const std::optional<std::string> host = text_of(events[HOST]);
    const std::optional<std::string> message = text_of(events[MESSAGE]);
    const value& seconds = events[SECONDS];
    int64_t location = 0;
    // The checks fill parts of the record as they go; a later failure discards the whole record,
    // so a half-filled one does not get out.
    if (!time || !serial || !host || !message ||
        !whole_number(events[LOCATION], 0, UINT32_MAX, location) ||
        !whole_number(events[ATTEMPTS], 1, std::numeric_limits<int64_t>::max(), record.attempts) ||
        !(seconds.type == kind::integer || seconds.type == kind::number) ||
        !std::isfinite(seconds.number) || seconds.number < 0 ||
        !optional_text(events[SLOT], record.slot) || !optional_text(events[BATCH], record.batch) ||
        !end_of(events[STATUS], events[INTERRUPTED], record.end)) {
        return std::nullopt;
    }
    record.time_ms = *time;
    record.serial = *serial;
    record.host = *host;
    record.location = static_cast<uint32_t>(location);
    record.seconds = seconds.number;
    if (record.end == run_end::failed) {
        // Keeps the first line of the message, or all of it when it has no line feed, since find()
        // then gives npos.
        record.failure = message->substr(0, message->find('\n'));
    }
    return record;
}

}  // namespace

std::optional<shift_record> shift_record_of(std::string_view line) {
    record_events events;
    if (!json::sax_parse(line.begin(), line.end(), &events)) {
        return std::nullopt;
    }
    return record_from(events);
}
