// Typed, range-checked access to scenario keys.
#include "json_object.h"

#include <algorithm>
#include <stdexcept>

#include "text.h"

namespace board_sim {

namespace {

// Reads typed values out of one JSON object and throws a runtime_error with the full key path on
// the first bad one. The path grows as object() and objects() descend, so nested errors name their
// place. The object only refers to the JSON value, which must outlive it. The optional reads test
// has() first; integer(), ranges(), object() and objects() go straight to at() and need the key
// present.
std::string joined(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Whole-string integer in C notation: decimal, 0x hex, optional minus sign.
bool parse_integer_text(const std::string& text, int64_t& out) {
    if (text.empty()) {
        return false;
    }
    size_t used = 0;
    try {
        // Base 0 picks the base from the prefix, so a leading zero means octal: "010" reads as 8.
        out = std::stoll(text, &used, 0);
    } catch (const std::logic_error&) {
        return false;
    }
    // Refuses trailing characters: "12x" converts to 12 but uses only two of three.
    return used == text.size();
}

}  // namespace

JsonObject::JsonObject(const nlohmann::json& value, std::string path)
    : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) {
        throw std::runtime_error((path_.empty() ? "the scenario" : path_) + " must be an object");
    }
}

void JsonObject::allow_only(std::initializer_list<std::string_view> keys) const {
    for (const auto& item : value_.items()) {
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end()) {
            fail(item.key(), "is not a known key");
        }
    }
}

bool JsonObject::has(std::string_view key) const {
    return value_.contains(key);
}

bool JsonObject::holds_text(std::string_view key, std::string_view text) const {
    // has() must come first, as at() may not be called for an absent key.
    return has(key) && at(key).is_string() && at(key).get<std::string>() == text;
}

void JsonObject::read(std::string_view key, bool& out) const {
    if (!has(key)) {
        return;
    }
    if (!at(key).is_boolean()) {
        fail(key, "must be true or false");
    }
    out = at(key).get<bool>();
}

void JsonObject::read(std::string_view key, std::string& out) const {
    if (!has(key)) {
        return;
    }
    if (!at(key).is_string()) {
        fail(key, "must be a string");
    }
    out = at(key).get<std::string>();
}

void JsonObject::read_hex(std::string_view key, std::vector<uint8_t>& out) const {
    if (!has(key)) {
        return;
    }
    // Parsed apart from `out`, which therefore keeps its old value if the text is bad.
    std::string text;
    read(key, text);
    auto bytes = parse_hex_bytes(text);
    if (!bytes) {
        fail(key, "must be hex bytes such as \"55aa\"");
    }
    out = std::move(*bytes);
}

int64_t JsonObject::integer(std::string_view key, int64_t min, int64_t max) const {
    return number(at(key), key, min, max);
}

std::vector<JsonObject::Range> JsonObject::ranges(std::string_view key, int64_t min, int64_t max,
                                                  std::string_view end_word) const {
    const nlohmann::json& array = at(key);
    if (!array.is_array()) {
        fail(key, "must be an array");
    }
    const std::string to_may_be =
        end_word.empty() ? "null" : "null or \"" + std::string(end_word) + "\"";
    std::vector<Range> result;
    for (size_t i = 0; i < array.size(); ++i) {
        // Errors name the pair by its index, such as "key[1]", through the same path joining as
        // plain keys.
        const std::string item = std::string(key) + "[" + std::to_string(i) + "]";
        const nlohmann::json& pair = array[i];
        if (!pair.is_array() || pair.size() != 2 || pair[0].is_null()) {
            fail(item, "must be a pair [from, to] whose to may be " + to_may_be);
        }
        Range range{number(pair[0], item, min, max), std::nullopt, false};
        if (!end_word.empty() && pair[1].is_string() && pair[1].get<std::string>() == end_word) {
            range.to_is_word = true;
        } else if (pair[1].is_string()) {
            // Any other string is refused here, even a numeric one: "0x10" may stand as `from` but
            // not as `to`. A null `to` passes both branches and leaves the range without an end.
            fail(item, "must be a pair [from, to] whose to may be " + to_may_be);
        } else if (!pair[1].is_null()) {
            range.to = number(pair[1], item, min, max);
        }
        result.push_back(range);
    }
    return result;
}

JsonObject JsonObject::object(std::string_view key) const {
    return JsonObject(at(key), joined(path_, key));
}

std::vector<JsonObject> JsonObject::objects(std::string_view key) const {
    const nlohmann::json& array = at(key);
    if (!array.is_array()) {
        fail(key, "must be an array");
    }
    std::vector<JsonObject> result;
    for (size_t i = 0; i < array.size(); ++i) {
        result.emplace_back(array[i], joined(path_, key) + "[" + std::to_string(i) + "]");
    }
    return result;
}

const nlohmann::json& JsonObject::at(std::string_view key) const {
    // Dereferences the iterator unchecked, so the key must exist.
    return value_.find(key).value();
}

int64_t JsonObject::number(const nlohmann::json& value, std::string_view key, int64_t min,
                           int64_t max) const {
    int64_t result = 0;
    // Must be tested before is_number_integer(), which also holds for unsigned values. Comparing
    // while still unsigned keeps a value such as 2^63 from turning negative in the cast and being
    // judged as such.
    if (value.is_number_unsigned()) {
        uint64_t unsigned_number = value.get<uint64_t>();
        if (unsigned_number > static_cast<uint64_t>(max)) {
            fail(key, "is out of range");
        }
        result = static_cast<int64_t>(unsigned_number);
    } else if (value.is_number_integer()) {
        result = value.get<int64_t>();
    } else if (!value.is_string() || !parse_integer_text(value.get<std::string>(), result)) {
        fail(key, "must be an integer");
    }
    // Checks the lower bound for every form, and the upper one for signed numbers and strings,
    // which have not been compared with it yet.
    if (result < min || result > max) {
        fail(key, "is out of range");
    }
    return result;
}

void JsonObject::fail(std::string_view key, std::string_view problem) const {
    throw std::runtime_error(joined(path_, key) + " " + std::string(problem));
}

}  // namespace board_sim
