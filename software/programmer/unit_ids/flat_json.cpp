// A strict reader of the simplest JSON objects: anything it is unsure of it leaves alone.
#include "unit_ids/flat_json.h"

#include <array>

namespace {

// The characters a plain string holds: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = ' '; c <= '~'; ++c) {
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
    }
    return plain;
}();

// One pass over the text by pointer, each step checked against its end.
class scanner {
public:
    explicit scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    void skip_white_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) {
            ++at_;
        }
    }
    bool take(char c) {
        if (at_ != end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool peek(char c) const { return at_ != end_ && *at_ == c; }
    bool at_end() const { return at_ == end_; }

    // A string of printable ASCII characters other than the quote and the backslash.
    bool plain_string(std::string_view& out) {
        if (!take('"')) {
            return false;
        }
        const char* const start = at_;
        // Kept apart from the members, which the stores of the result might alias.
        const char* at = at_;
        while (at != end_ && PLAIN[static_cast<unsigned char>(*at)]) {
            ++at;
        }
        if (at == end_ || *at != '"') {
            return false;
        }
        out = std::string_view(start, static_cast<size_t>(at - start));
        at_ = at + 1;
        return true;
    }

    // An integer as JSON writes it: an optional minus, then 0 or digits not starting with 0; no
    // fraction or exponent.
    bool integer(std::string_view& out) {
        const char* const start = at_;
        take('-');
        const char* const digits = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
            ++at_;
        }
        if (at_ == digits || (*digits == '0' && at_ - digits > 1) || peek('.') || peek('e') ||
            peek('E')) {
            return false;
        }
        out = std::string_view(start, static_cast<size_t>(at_ - start));
        return true;
    }

private:
    const char* at_;
    const char* end_;
};

bool read_member(scanner& scan, flat_member& member) {
    if (!scan.plain_string(member.key)) {
        return false;
    }
    scan.skip_white_space();
    if (!scan.take(':')) {
        return false;
    }
    scan.skip_white_space();
    member.is_string = scan.peek('"');
    return member.is_string ? scan.plain_string(member.value) : scan.integer(member.value);
}

}  // namespace

bool read_flat_object(std::string_view text, flat_object& out) {
    scanner scan(text);
    out.count = 0;
    scan.skip_white_space();
    if (!scan.take('{')) {
        return false;
    }
    scan.skip_white_space();
    if (!scan.take('}')) {
        for (;;) {
            if (out.count == FLAT_MEMBERS || !read_member(scan, out.members[out.count])) {
                return false;
            }
            ++out.count;
            scan.skip_white_space();
            if (scan.take('}')) {
                break;
            }
            if (!scan.take(',')) {
                return false;
            }
            scan.skip_white_space();
        }
    }
    scan.skip_white_space();
    return scan.at_end();
}
