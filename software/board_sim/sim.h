// The one simulation state behind every exported call, (re)loaded from the environment.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "board.h"
#include "calls.h"
#include "d3xx/d3xx.h"
#include "faults.h"
#include "flash.h"
#include "in_pipe.h"
#include "notifier.h"
#include "scenario.h"
#include "trace.h"

namespace board_sim {

// How a call may proceed once its handle, its arguments and the injected faults were checked.
struct Admission {
    FT_STATUS status = FT_OK;
    bool faulted = false;
    std::optional<uint32_t> accept;  // move at most this many bytes
};

struct Sim {
    Sim();

    // Locks the state, loading it first if no call has yet.
    std::unique_lock<std::mutex> enter();

    // Starts afresh from the environment: scenario, devices, board, faults, trace and flash.
    void load();

    bool is_open(FT_HANDLE candidate) const { return candidate != nullptr && candidate == handle; }

    // Unknown handle, then bad arguments, then the scenario's faults decide the status.
    Admission admit(Call call, bool handle_known, bool arguments_valid,
                    std::optional<uint8_t> pipe = std::nullopt);

    std::mutex mutex;
    Trace trace;
    Flash flash;
    bool loaded = false;
    BoardConfig board_config;
    std::vector<DeviceConfig> devices;
    Faults faults;
    InPipes pipes;
    std::optional<Board> board;
    Notifier notifier;

    std::optional<size_t> open_device;
    FT_HANDLE handle = nullptr;
    bool closing = false;
    uintptr_t opens = 0;  // makes every handle new, so a stale one is refused

private:
    void report(std::string_view reason);
};

// Created on first use and never destroyed: no destructor may race the notification thread at
// exit.
Sim& sim();

}  // namespace board_sim
