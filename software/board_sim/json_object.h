// Checked reading of one scenario JSON object, naming the offending key in every error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace board_sim {

class JsonObject {
public:
    // Throws unless `value` is an object; `path` names it in errors ("board.boots[1]").
    JsonObject(const nlohmann::json& value, std::string path);

    // Throws on any key not listed, so that a misspelt key does not silently do nothing.
    void allow_only(std::initializer_list<std::string_view> keys) const;

    bool has(std::string_view key) const;

    // Whether the key holds exactly this string, as a keyword among numbers does.
    bool holds_text(std::string_view key, std::string_view text) const;

    // Each read leaves `out` as it was when the key is absent.
    void read(std::string_view key, bool& out) const;
    void read(std::string_view key, std::string& out) const;
    void read_hex(std::string_view key, std::vector<uint8_t>& out) const;

    // An integer within [min, max], given as a JSON number or a string such as "0x83".
    int64_t integer(std::string_view key, int64_t min, int64_t max) const;

    template <typename T>
    void read_integer(std::string_view key, T& out, int64_t min, int64_t max) const {
        if (has(key)) {
            out = static_cast<T>(integer(key, min, max));
        }
    }

    struct Range {
        int64_t from = 0;
        std::optional<int64_t> to;  // null in the file, or `end_word`
        bool to_is_word = false;
    };

    // A list of [from, to] pairs of integers within [min, max], whose `to` may be null or, when
    // one is given, `end_word`.
    std::vector<Range> ranges(std::string_view key, int64_t min, int64_t max,
                              std::string_view end_word = {}) const;

    JsonObject object(std::string_view key) const;
    std::vector<JsonObject> objects(std::string_view key) const;

    // Throws "<path>.<key> <problem>".
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const nlohmann::json& at(std::string_view key) const;
    // `value` as integer() reads it, with `key` naming it in errors.
    int64_t number(const nlohmann::json& value, std::string_view key, int64_t min,
                   int64_t max) const;

    const nlohmann::json& value_;
    std::string path_;
};

}  // namespace board_sim
