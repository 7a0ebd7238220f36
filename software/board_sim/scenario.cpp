// Parsing the scenario file into its configuration, rejecting anything it does not understand.
#include "scenario.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "json_object.h"

namespace board_sim {

namespace {

// Turns the scenario text into a Scenario, with one parse function per kind of JSON object; each
// first names the keys it allows, then overwrites defaults with the values given. parse_scenario()
// goes in a fixed order: the shared board, then the devices, which start from a copy of it, then
// the faults, whose serial numbers are looked up among the devices. Devices are parsed one by one
// against those already read, for `after` and the default location. Errors are thrown as
// exceptions, and load_scenario() puts the file's path before the message of a std::runtime_error.
constexpr int64_t kWordMax = std::numeric_limits<uint32_t>::max();
// With kWordMax this spans both readings of a 32-bit word: -1 and 4294967295 are both accepted and
// have the same bits.
constexpr int64_t kSignedWordMin = std::numeric_limits<int32_t>::min();

// Leaves `out` as it was when the key is absent, which is what lets a device's board keep the
// scenario's times. The largest value, 4294967295, is a little under 72 minutes.
void read_microseconds(const JsonObject& object, std::string_view key,
                       std::chrono::microseconds& out) {
    if (object.has(key)) {
        out = std::chrono::microseconds(object.integer(key, 0, kWordMax));
    }
}

BootConfig parse_boot(const JsonObject& object) {
    object.allow_only({"answers", "id", "mode", "version", "banner", "answered_reads"});
    BootConfig boot;
    object.read("answers", boot.answers);
    object.read_integer("id", boot.id, 0, kWordMax);
    object.read_integer("mode", boot.mode, 0, kWordMax);
    // VERSION may be configured negative; the register carries its two's complement.
    object.read_integer("version", boot.version, kSignedWordMin, kWordMax);
    object.read_hex("banner", boot.banner);
    // Stays unset when not given, so that a limit of 0 can be told from no limit.
    if (object.has("answered_reads")) {
        boot.answered_reads = static_cast<uint32_t>(object.integer("answered_reads", 0, kWordMax));
    }
    return boot;
}

GrowFile parse_grow_file(const JsonObject& object) {
    object.allow_only({"path", "bytes", "after_chunks"});
    GrowFile grow;
    object.read("path", grow.path);
    // Catches a missing path as well as an empty one, since `grow.path` starts out empty.
    if (grow.path.empty()) {
        object.fail("path", "must name a file");
    }
    object.read_integer("bytes", grow.bytes, 0, kWordMax);
    // At least 1, because the board compares this with its count just after adding a chunk, when
    // the count can no longer be 0.
    object.read_integer("after_chunks", grow.after_chunks, 1, kWordMax);
    return grow;
}

void read_reply_pipe(const JsonObject& object, BoardConfig& board) {
    // The text is tested first, as the other branch reads the value as a number. Alternation
    // starts from pipe 0x82.
    if (object.holds_text("reply_pipe", "alternate")) {
        board.reply_pipe = 0x82;
        board.alternate_replies = true;
    } else if (object.has("reply_pipe")) {
        board.reply_pipe = static_cast<uint8_t>(object.integer("reply_pipe", 0x82, 0x83));
        // Must be cleared, not just left: the board passed in may alternate by the scenario's
        // setting, and a device that names one pipe overrides that.
        board.alternate_replies = false;
    }
}

// Only the keys present change `board`, so that a device's board can override the scenario's.
BoardConfig parse_board(const JsonObject& object, BoardConfig board) {
    object.allow_only({"reply_pipe", "reply_latency_us", "reply_prefix", "reply_prefix_repeat",
                       "notify_max", "notify_extra", "blocking_reads", "programming_time_us",
                       "finishing_time_us", "boots", "grow_file"});
    read_reply_pipe(object, board);
    read_microseconds(object, "reply_latency_us", board.reply_latency);
    object.read_hex("reply_prefix", board.reply_prefix);
    object.read_integer("reply_prefix_repeat", board.reply_prefix_repeat, 0, kWordMax);
    object.read_integer("notify_max", board.notify_max, 0, kWordMax);
    object.read_integer("notify_extra", board.notify_extra, 0, kWordMax);
    object.read("blocking_reads", board.blocking_reads);
    read_microseconds(object, "programming_time_us", board.programming_time);
    read_microseconds(object, "finishing_time_us", board.finishing_time);
    if (object.has("boots")) {
        // A given list replaces the inherited boots instead of adding to them.
        board.boots.clear();
        for (const JsonObject& boot : object.objects("boots")) {
            board.boots.push_back(parse_boot(boot));
        }
        if (board.boots.empty()) {
            object.fail("boots", "must have at least one entry");
        }
    }
    if (object.has("grow_file")) {
        // Replaced as a whole: keys left out here get GrowFile's defaults, not the values of the
        // scenario's `grow_file`.
        board.grow_file = parse_grow_file(object.object("grow_file"));
    }
    return board;
}

// Windows in order, each ending before the next begins, so that a device is plugged in or not at
// every moment and only a last window may stay. A window after one that ends as its handle is
// closed counts from that end; only `closed_word` (when given) may end a window so.
std::vector<PresenceWindow> parse_windows(const JsonObject& object, const std::string& key,
                                          std::string_view closed_word = {}) {
    std::vector<PresenceWindow> windows;
    const auto ranges = object.ranges(key, 0, kWordMax, closed_word);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const std::string item = key + "[" + std::to_string(i) + "]";
        PresenceWindow window{std::chrono::milliseconds(ranges[i].from), std::nullopt,
                              ranges[i].to_is_word};
        if (ranges[i].to) {
            window.to = std::chrono::milliseconds(*ranges[i].to);
            // Equal times are refused too, so a window is never empty.
            if (*window.to <= window.from) {
                object.fail(item, "must end after it begins");
            }
        }
        // Such a window's times start from the closing of the handle, a moment not known here, so
        // they cannot be compared with the times before it: after one from 5000 until closed, a
        // window from 100 is valid.
        const bool counts_afresh = !windows.empty() && windows.back().until_closed;
        // A window with no end can have no successor. Touching windows are refused as well: after
        // 0 to 100 the next may begin at 101 but not at 100.
        if (!windows.empty() && !counts_afresh &&
            (!windows.back().to || window.from <= *windows.back().to)) {
            object.fail(item, "must begin after the window before it has ended");
        }
        windows.push_back(window);
    }
    return windows;
}

// The index of the device before `index` with this serial number whose last window ends.
size_t parse_after(const JsonObject& object, const std::vector<DeviceConfig>& earlier) {
    std::string serial;
    object.read("after", serial);
    // Looking only at earlier devices rules out a device waiting for itself and circles of
    // waiting. If several share the serial number, the first that qualifies is taken. The index is
    // also the device's place in the scenario, which Plugging uses to find those that wait for it.
    for (size_t device = 0; device < earlier.size(); ++device) {
        const auto& windows = earlier[device].present;
        if (earlier[device].serial == serial && windows && !windows->empty() &&
            (windows->back().to || windows->back().until_closed)) {
            return device;
        }
    }
    object.fail("after", "must name a device listed before it whose last window ends");
}

DeviceConfig parse_device(const JsonObject& object, const BoardConfig& board,
                          const std::vector<DeviceConfig>& earlier) {
    object.allow_only({"description", "serial", "opened", "keep_strings", "usb", "location",
                       "present", "unlisted", "after", "after_file", "board"});
    DeviceConfig device;
    object.read("description", device.description);
    object.read("serial", device.serial);
    object.read("opened", device.opened);
    object.read("keep_strings", device.keep_strings);
    object.read_integer("usb", device.usb, 0, 3);
    if (device.usb == 1) {
        throw std::runtime_error("devices[].usb must be 2 or 3");
    }
    // Locations default to 1, 2, 3 and so on in list order; a location given for one device does
    // not shift the defaults of the others.
    device.location = static_cast<uint32_t>(earlier.size() + 1);
    object.read_integer("location", device.location, 0, kWordMax);
    if (object.has("present")) {
        // Only here may a window end on closing; `unlisted` below takes times alone.
        device.present = parse_windows(object, "present", "closed");
    }
    if (object.has("unlisted")) {
        device.unlisted = parse_windows(object, "unlisted");
    }
    // Plugging starts a waiting device from one event, so only one may be named.
    if (object.has("after") && object.has("after_file")) {
        object.fail("after_file", "cannot be given with after");
    }
    if (object.has("after")) {
        device.after = parse_after(object, earlier);
    }
    if (object.has("after_file")) {
        // The string has to exist before read() can fill it.
        device.after_file.emplace();
        object.read("after_file", *device.after_file);
        if (device.after_file->empty()) {
            object.fail("after_file", "must name a file");
        }
    }
    // Without `present` a device counts as plugged in from the start, which would make the wait
    // pointless. One default window makes it arrive after the awaited event instead.
    if ((device.after || device.after_file) && !device.present) {
        device.present = std::vector<PresenceWindow>{PresenceWindow{}};
    }
    // Either a copy of the shared board with the device's own keys laid over it, or the shared
    // board unchanged.
    device.board = object.has("board") ? parse_board(object.object("board"), board) : board;
    return device;
}

bool read_file(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, got);
    }
    // A read of 0 bytes ends the loop at the end of the file and on an error alike; ferror() tells
    // them apart and has to be asked before the file is closed. On failure `text` may already hold
    // part of the file.
    bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

bool names_device(const std::vector<DeviceConfig>& devices, const std::string& serial) {
    for (const DeviceConfig& device : devices) {
        if (device.serial == serial) {
            return true;
        }
    }
    return false;
}

// The calls that check the faults on an open handle, at which a device can be pulled out.
bool made_on_a_handle(Call call) {
    switch (call) {
        case Call::CreateDeviceInfoList:
        case Call::GetDeviceInfoList:
        case Call::Create:
        case Call::ClearNotificationCallback:  // takes no faults
            return false;
        // A call added to the enumeration counts as made on a handle unless it is listed above.
        default:
            return true;
    }
}

FaultConfig parse_fault(const JsonObject& object, size_t index,
                        const std::vector<DeviceConfig>& devices) {
    object.allow_only({"call", "nth", "pipe", "serial", "status", "accept", "block", "leave",
                       "unlist", "repeat"});
    // Names the entry by its position, as in `faults[2]`, for the messages built here.
    const std::string where = "faults[" + std::to_string(index) + "]";
    std::string name;
    object.read("call", name);
    auto call = call_by_name(name);
    if (!call) {
        throw std::runtime_error(where + ".call must name an exported call, not \"" + name + "\"");
    }
    FaultConfig fault;
    fault.call = *call;
    object.read_integer("nth", fault.nth, 1, kWordMax);
    object.read("repeat", fault.repeat);
    if (object.has("pipe")) {
        if (!call_takes_pipe(fault.call)) {
            throw std::runtime_error(where + ".pipe given for " + name + ", which takes no pipe");
        }
        fault.pipe = static_cast<uint8_t>(object.integer("pipe", 0, 0xFF));
    }
    if (object.has("serial")) {
        // Create is allowed, although it is made on no open handle: it does concern a single
        // device.
        if (fault.call == Call::CreateDeviceInfoList || fault.call == Call::GetDeviceInfoList) {
            object.fail("serial", "given for " + name + ", which concerns no one device");
        }
        fault.serial.emplace();
        object.read("serial", *fault.serial);
        // A mistyped serial number would otherwise give a fault that never applies. This needs the
        // complete device list, so faults are parsed last.
        if (!names_device(devices, *fault.serial)) {
            object.fail("serial", "names no listed device");
        }
    }
    if (object.has("status")) {
        fault.status = static_cast<uint32_t>(object.integer("status", 0, kWordMax));
    }
    if (object.has("accept")) {
        if (fault.call != Call::WritePipe && fault.call != Call::ReadPipe) {
            throw std::runtime_error(where +
                                     ".accept applies only to FT_WritePipe and FT_ReadPipe");
        }
        fault.accept = static_cast<uint32_t>(object.integer("accept", 0, kWordMax));
    }
    object.read("block", fault.block);
    if (fault.block && fault.call != Call::WritePipe) {
        throw std::runtime_error(where + ".block applies only to FT_WritePipe");
    }
    object.read("leave", fault.leave);
    if (fault.leave && !made_on_a_handle(fault.call)) {
        throw std::runtime_error(where + ".leave given for " + name +
                                 ", which is made on no open handle");
    }
    object.read_integer("unlist", fault.unlist, 0, kWordMax);
    if (fault.unlist > 0 && !made_on_a_handle(fault.call)) {
        throw std::runtime_error(where + ".unlist given for " + name +
                                 ", which is made on no open handle");
    }
    // Counts the effects asked for. A status of 0 counts, because being given is what matters
    // there, while `block` or `leave` set to false and an `unlist` of 0 count as not given:
    // `leave` false alone adds up to 0 and is refused.
    if (int{fault.status.has_value()} + int{fault.accept.has_value()} + int{fault.block} +
            int{fault.leave} + int{fault.unlist > 0} !=
        1) {
        throw std::runtime_error(where +
                                 " needs exactly one of status, accept, block, leave and unlist");
    }
    return fault;
}

}  // namespace

// True when a device can come or go during the run. A device that waits for another or for a file
// is covered by the first test, since parse_device() gives it a `present` list. Faults with other
// effects, `unlist` among them, do not count.
bool Scenario::timed() const {
    return std::any_of(devices.begin(), devices.end(),
                       [](const DeviceConfig& device) { return device.present.has_value(); }) ||
           std::any_of(faults.begin(), faults.end(),
                       [](const FaultConfig& fault) { return fault.leave; });
}

Scenario parse_scenario(const std::string& text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The library's parse error is not a std::runtime_error; turning it into one lets
        // load_scenario() catch it and add the path.
        throw std::runtime_error(std::string("invalid JSON: ") + error.what());
    }
    JsonObject root(document, "");
    root.allow_only({"devices", "board", "faults"});
    BoardConfig board;
    if (root.has("board")) {
        board = parse_board(root.object("board"), board);
    }
    Scenario scenario;
    if (root.has("devices")) {
        // A new Scenario already holds a default device, which a given list replaces; an empty
        // list leaves no devices at all.
        scenario.devices.clear();
        for (const JsonObject& device : root.objects("devices")) {
            scenario.devices.push_back(parse_device(device, board, scenario.devices));
        }
    } else {
        // Without a device list the default device stays and only takes the parsed board.
        scenario.devices.front().board = board;
    }
    if (root.has("faults")) {
        auto faults = root.objects("faults");
        for (size_t i = 0; i < faults.size(); ++i) {
            scenario.faults.push_back(parse_fault(faults[i], i, scenario.devices));
        }
    }
    return scenario;
}

Scenario load_scenario(const std::string& path) {
    std::string text;
    if (!read_file(path, text)) {
        throw std::runtime_error("cannot read the scenario file " + path);
    }
    try {
        // Kept apart from reading the file, so that a scenario can also be parsed from text in
        // memory.
        return parse_scenario(text);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace board_sim
