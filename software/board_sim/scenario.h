// What a scenario file can set up: the listed bridges, the board behind them and injected faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls.h"

namespace board_sim {

struct BootConfig {
    bool answers = true;
    uint32_t id = 0x4B4C5900;
    uint32_t mode = 1;
    uint32_t version = 3;
    std::vector<uint8_t> banner;
    std::optional<uint32_t> answered_reads;  // answer only this many register reads, then none
};

struct GrowFile {
    std::string path;
    uint32_t bytes = 4096;
    uint32_t after_chunks = 1;
};

struct BoardConfig {
    uint8_t reply_pipe = 0x82;       // where the banner and, unless alternating, replies go
    bool alternate_replies = false;  // replies go out on 0x82 and 0x83 in turn
    std::chrono::microseconds reply_latency{0};
    std::vector<uint8_t> reply_prefix;
    uint32_t reply_prefix_repeat = 1;
    uint32_t notify_max = 0;
    uint32_t notify_extra = 0;  // bytes each notification announces beyond those due
    bool blocking_reads = false;
    std::chrono::microseconds programming_time{0};
    std::chrono::microseconds finishing_time{0};
    std::vector<BootConfig> boots{BootConfig{}};
    std::optional<GrowFile> grow_file;
};

// A span of time during which a device is plugged in: from the first listing of the process, or
// from the end of a window before it that ended as its handle was closed, or from what `after` or
// `after_file` names.
struct PresenceWindow {
    std::chrono::milliseconds from{0};
    std::optional<std::chrono::milliseconds> to;  // none: it stays, unless `until_closed`
    bool until_closed = false;  // it ends as the handle opened on the device in it is closed
};

struct DeviceConfig {
    std::string description = "Vornelikon FT600 USB board";
    std::string serial = "VK000001";
    bool opened = false;  // held open by another program
    bool keep_strings = false;
    uint32_t usb = 0;       // the USB generation the bridge runs at, 2 or 3; 0 when it does not say
    uint32_t location = 1;  // the list entry's LocId: its socket
    std::optional<std::vector<PresenceWindow>> present;  // none: always plugged in
    std::vector<PresenceWindow> unlisted;  // plugged in but left out of the list meanwhile
    // Its windows count from the last departure of this earlier device, or from the first listing
    // that finds this file; until then it is not plugged in.
    std::optional<size_t> after;
    std::optional<std::string> after_file;
    BoardConfig board;  // the scenario's board with this device's own keys over it
};

struct FaultConfig {
    Call call = Call::CreateDeviceInfoList;
    uint32_t nth = 1;
    std::optional<uint8_t> pipe;
    std::optional<std::string> serial;  // only calls on this device's handle count
    std::optional<uint32_t> status;     // return this and do nothing else
    std::optional<uint32_t> accept;     // succeed, moving at most this many bytes
    bool block = false;                 // take nothing and wait until the pipe is aborted
    bool leave = false;                 // the device leaves as the call comes
    uint32_t unlist = 0;  // the call goes through; the next this many listings leave it out
    bool repeat = false;
};

struct Scenario {
    std::vector<DeviceConfig> devices{DeviceConfig{}};
    std::vector<FaultConfig> faults;

    // Whether a device comes and goes, by its windows or pulled out by a fault, which makes the
    // scenario last the whole process.
    bool timed() const;
};

// Both throw std::runtime_error with a one-line reason.
Scenario parse_scenario(const std::string& text);
Scenario load_scenario(const std::string& path);

}  // namespace board_sim
