// Reading the unit-ID file: its keys line by line, then what they say together, then the list.
#include "unit_ids/id_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "base/decimal.h"
#include "base/text_lines.h"
#include "platform/text_file.h"
#include "unit_ids/id_list.h"

namespace {

// A key's value and the line it stands on.
struct given {
    // A copy, not a view into the file's text, and not empty, since read_keys refuses a key
    // without a value.
    std::string value;
    size_t line = 0;
};

// The order is that of KEY_NAMES: read_keys turns the index of a found name into the slot of its
// key. A new key goes before KEYS, which counts them, and its name at the same place below.
enum key : size_t { OFFSET, FORMAT, FIRST, LAST, STEP, LIST, JOURNAL, REUSE, WARN_BELOW, KEYS };

constexpr std::array<std::string_view, KEYS> KEY_NAMES = {
    "offset", "format", "first", "last", "step", "list", "journal", "reuse", "warn-below"};

using given_keys = std::array<std::optional<given>, KEYS>;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The key, and the value behind it up to a '#' after white space.
std::pair<std::string_view, std::string_view> key_and_value(std::string_view line) {
    line = trimmed(line);
    // A key that stands alone has no blank behind it. The minimum then puts the key's end at the
    // line's end, so that the value comes out empty and read_keys can refuse it.
    const size_t key_end = std::min(line.find_first_of(" \t"), line.size());
    std::string_view rest = line.substr(key_end);
    // The rest begins with the blank that ended the key, so the search can start at 1 and look
    // back one character. " 0x10 # where" is cut at index 6 and leaves "0x10"; "ids#2.txt" keeps
    // its '#', as no blank stands before it.
    for (size_t at = 1; at < rest.size(); ++at) {
        if (rest[at] == '#' && is_blank(rest[at - 1])) {
            rest = rest.substr(0, at);
            break;
        }
    }
    return {line.substr(0, key_end), trimmed(rest)};
}

// Words the faults of one unit-ID file. It keeps a reference to the path, not a copy, so the path
// must outlive it.
class file_reader {
public:
    explicit file_reader(const std::string& path) : path_(path) {}

    std::string at(size_t line) const {
        return "ERROR: " + path_ + ":" + std::to_string(line) + ": ";
    }
    failure wrong(size_t line, const std::string& what) const { return {-2, at(line) + what}; }

private:
    const std::string& path_;
};

// The keys as given, each once; a key that is unknown, repeated or without a value fails.
result<given_keys> read_keys(std::string_view text, const file_reader& file, size_t& line_count) {
    given_keys keys;
    text_lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (is_blank_or_comment(line)) {
            continue;
        }
        const auto [name, value] = key_and_value(line);
        const auto known = std::find(KEY_NAMES.begin(), KEY_NAMES.end(), name);
        if (known == KEY_NAMES.end()) {
            return file.wrong(lines.number(), "unknown key " + std::string(name));
        }
        std::optional<given>& slot = keys[static_cast<size_t>(known - KEY_NAMES.begin())];
        // Tested before the empty value, so a key repeated without a value is told as repeated.
        // The line of the first one is named to help find the pair.
        if (slot) {
            return file.wrong(lines.number(), std::string(name) + " is given on line " +
                                                  std::to_string(slot->line) + " already");
        }
        if (value.empty()) {
            return file.wrong(lines.number(), std::string(name) + " needs a value");
        }
        slot = given{std::string(value), lines.number()};
    }
    line_count = std::max<size_t>(lines.number(), 1);
    return keys;
}

// The later line of the keys given among `which`.
size_t latest_line(const given_keys& keys, std::initializer_list<key> which) {
    size_t line = 0;
    for (const key k : which) {
        if (keys[k]) {
            line = std::max(line, keys[k]->line);
        }
    }
    return line;
}

result<uint64_t> counter_value(const given& value, std::string_view name, const id_format& format,
                               const file_reader& file) {
    // The format sets the range as well as the notation: 70000 is refused for u16le, whose largest
    // number is 65535.
    const std::optional<uint64_t> number = parse_id_number(format, value.value);
    if (!number) {
        return file.wrong(value.line, std::string(name) + " " + value.value + " does not fit " +
                                          id_format_name(format) + " (" + counter_id_rule(format) +
                                          ")");
    }
    return *number;
}

result<id_sequence> read_counter(const given_keys& keys, const id_format& format,
                                 const file_reader& file, size_t line_count) {
    // Both ends must be there before either is read, since the lines below dereference them. A
    // step given alone also ends here, with first named as missing.
    for (const key k : {FIRST, LAST}) {
        if (!keys[k]) {
            return file.wrong(line_count, "no " + std::string(KEY_NAMES[k]) +
                                              " is given: a counter needs first and last");
        }
    }
    const result<uint64_t> first = counter_value(*keys[FIRST], "first", format, file);
    if (!first) {
        return first.error();
    }
    const result<uint64_t> last = counter_value(*keys[LAST], "last", format, file);
    if (!last) {
        return last.error();
    }
    // The numbers are compared, not their text: in u32le a first of 0x10 is 16 and comes after a
    // last of 9. Equal ends pass and make a counter of a single ID.
    if (first.value() > last.value()) {
        return file.wrong(latest_line(keys, {FIRST, LAST}),
                          "first " + keys[FIRST]->value + " comes after last " + keys[LAST]->value);
    }
    uint64_t step = 1;
    if (keys[STEP]) {
        // Zero is refused, as a counter with it would never move on. The step is not compared with
        // the distance from first to last.
        const std::optional<uint64_t> given_step = plain_decimal(keys[STEP]->value, 1, UINT64_MAX);
        if (!given_step) {
            return file.wrong(keys[STEP]->line,
                              "step " + keys[STEP]->value + " is no whole number of at least 1");
        }
        step = *given_step;
    }
    return id_sequence::counter(format, {first.value(), last.value(), step});
}

result<id_sequence> read_list(const given& list, const std::string& file_path,
                              const id_format& format, const file_reader& file) {
    const std::string path = path_beside(file_path, list.value);
    const result<std::string, failure_reason> text = read_text_file(path, ID_LIST_LIMIT);
    if (!text) {
        // A list that cannot be read is a fault of the line that names it. Faults inside the list
        // come from parse_id_list, which gets the list's path for its messages.
        return file.wrong(list.line, "cannot read the list " + path + ": " + text.error().text);
    }
    result<std::vector<std::string>> ids = parse_id_list(text.value(), path, format);
    if (!ids) {
        return ids.error();
    }
    if (ids.value().empty()) {
        return file.wrong(list.line, "the list " + path + " holds no ID");
    }
    // The IDs are moved, not copied, as a list may hold very many; this is why `ids` above is not
    // const.
    return id_sequence::list(format, std::move(ids.value()));
}

result<id_sequence> read_ids(const given_keys& keys, const std::string& file_path,
                             const id_format& format, const file_reader& file, size_t line_count) {
    // Any one of the three keys makes it a counter. So a step beside a list is a conflict, and a
    // step alone is told as an incomplete counter rather than as no IDs at all.
    const bool counter = keys[FIRST] || keys[LAST] || keys[STEP];
    if (counter && keys[LIST]) {
        return file.wrong(latest_line(keys, {FIRST, LAST, STEP, LIST}),
                          "a counter (first, last, step) and a list cannot both be given");
    }
    if (keys[LIST]) {
        return read_list(*keys[LIST], file_path, format, file);
    }
    if (!counter) {
        return file.wrong(line_count, "no IDs are given: first and last, or list");
    }
    return read_counter(keys, format, file, line_count);
}

}  // namespace

// All keys are collected before any is interpreted, so their order in the file does not matter,
// though the IDs can only be read once the format is known.
result<unit_id_file> parse_unit_id_file(std::string_view text, const std::string& utf8_path) {
    const file_reader file(utf8_path);
    size_t line_count = 1;
    const result<given_keys> read = read_keys(text, file, line_count);
    if (!read) {
        return read.error();
    }
    const given_keys& keys = read.value();
    // These two have no default, and the code below dereferences both without asking again.
    for (const key k : {OFFSET, FORMAT}) {
        if (!keys[k]) {
            return file.wrong(line_count, "no " + std::string(KEY_NAMES[k]) + " is given");
        }
    }
    // The offset is read as if it were an ID of eight bytes, which brings decimal, 0x hex and the
    // full 64-bit range. The byte order given here plays no part in reading text. Whether the ID
    // fits an image is not tested here, as there is no image at hand.
    const std::optional<uint64_t> offset =
        parse_id_number(id_format{id_kind::number, 8, false}, keys[OFFSET]->value);
    if (!offset) {
        return file.wrong(keys[OFFSET]->line, "offset " + keys[OFFSET]->value +
                                                  " is no byte offset (decimal or 0x hex)");
    }
    const std::optional<id_format> format = parse_id_format(keys[FORMAT]->value);
    if (!format) {
        return file.wrong(keys[FORMAT]->line,
                          "format " + keys[FORMAT]->value +
                              " is none of u16le u16be u32le u32be u64le u64be mac text:N "
                              "(N from 1 to 64)");
    }
    bool reuse_serial = false;
    if (keys[REUSE]) {
        if (keys[REUSE]->value != "serial") {
            return file.wrong(keys[REUSE]->line,
                              "reuse takes serial alone, not " + keys[REUSE]->value);
        }
        reuse_serial = true;
    }
    // Zero is taken as a value too; the default applies only when the key is absent.
    uint64_t warn_below = DEFAULT_WARN_BELOW;
    if (keys[WARN_BELOW]) {
        const std::optional<uint64_t> count = plain_decimal(keys[WARN_BELOW]->value, 0, UINT64_MAX);
        if (!count) {
            return file.wrong(keys[WARN_BELOW]->line,
                              "warn-below " + keys[WARN_BELOW]->value + " is no count in decimal");
        }
        warn_below = *count;
    }
    // Done last, so that a list file is opened only when the other keys are sound.
    result<id_sequence> ids = read_ids(keys, utf8_path, *format, file, line_count);
    if (!ids) {
        return ids.error();
    }
    // Without the key the ending is added to the whole name: "vk100.txt" gives "vk100.txt.journal"
    // in the same folder. Only a path from inside the file has to be resolved against that folder.
    const std::string journal =
        keys[JOURNAL] ? path_beside(utf8_path, keys[JOURNAL]->value) : utf8_path + ".journal";
    return unit_id_file{utf8_path, *offset,      std::move(ids.value()),
                        journal,   reuse_serial, warn_below};
}

result<unit_id_file> read_unit_id_file(const std::string& utf8_path) {
    const result<std::string, failure_reason> text = read_text_file(utf8_path);
    if (!text) {
        // No line is named here, as none was read.
        return failure{
            -2, "ERROR: Cannot read the unit-ID file " + utf8_path + ": " + text.error().text};
    }
    return parse_unit_id_file(text.value(), utf8_path);
}

// Works on the text of the paths alone: it does not ask the disk whether they exist, and leaves
// parts such as ".." as they are.
std::string path_beside(std::string_view beside, std::string_view path) {
#ifdef _WIN32
    constexpr std::string_view separators = "/\\";
    // A path with a drive counts as absolute even without a separator, so "D:ids.txt" is returned
    // as it stands.
    const auto has_drive = [](std::string_view text) { return text.size() >= 2 && text[1] == ':'; };
    const bool absolute =
        (!path.empty() && separators.find(path[0]) != std::string_view::npos) || has_drive(path);
    // "C:ids.txt" lies in the current folder of drive C:.
    const size_t folder_end =
        has_drive(beside) && beside.find_last_of(separators) == std::string_view::npos
            ? 1
            : beside.find_last_of(separators);
#else
    const bool absolute = !path.empty() && path[0] == '/';
    const size_t folder_end = beside.rfind('/');
#endif
    // When `beside` names no folder, `path` is left as it is and so is found from the current
    // folder, as `beside` itself is.
    if (absolute || folder_end == std::string_view::npos) {
        return std::string(path);
    }
    // The character at folder_end is kept, so no separator needs adding: "units/vk100.txt" and
    // "ids.txt" give "units/ids.txt", and on Windows "C:vk100.txt" gives "C:ids.txt".
    return std::string(beside.substr(0, folder_end + 1)) + std::string(path);
}
