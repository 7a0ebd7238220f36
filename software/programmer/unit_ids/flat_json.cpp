// A strict reader of the simplest JSON objects: anything it is unsure of it leaves alone.
#include "unit_ids/flat_json.h"

namespace {

class scanner {
public:
    explicit scanner(std::string_view text) : text_(text) {}

    void skip_white_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool at_end() const { return at_ == text_.size(); }

    // A string of printable ASCII characters other than the quote and the backslash.
    bool plain_string(std::string_view& out) {
        if (!take('"')) {
            return false;
        }
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            const char c = text_[at_];
            if (c < ' ' || c > '~' || c == '\\') {
                return false;
            }
            ++at_;
        }
        if (at_ == text_.size()) {
            return false;
        }
        out = text_.substr(start, at_ - start);
        ++at_;
        return true;
    }

    // An integer as JSON writes it: an optional minus, then 0 or digits not starting with 0; no
    // fraction or exponent.
    bool integer(std::string_view& out) {
        const size_t start = at_;
        take('-');
        if (take('0')) {
            if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                return false;
            }
        } else {
            const size_t digits = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            if (at_ == digits) {
                return false;
            }
        }
        if (peek('.') || peek('e') || peek('E')) {
            return false;
        }
        out = text_.substr(start, at_ - start);
        return true;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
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
