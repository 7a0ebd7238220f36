// The process-wide simulation behind every exported call, (re)loaded from the environment: the
// device list, the injected faults, the trace and flash files, and the handles open on devices.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls.h"
#include "d3xx/d3xx.h"
#include "faults.h"
#include "flash.h"
#include "scenario.h"
#include "session.h"
#include "trace.h"

namespace board_sim {

// How a call may proceed once its handle, its arguments and the injected faults were checked.
struct Admission {
    FT_STATUS status = FT_OK;
    bool faulted = false;
    std::optional<uint32_t> accept;  // move at most this many bytes
    bool block = false;              // move nothing and wait until something ends the call
};

// A call on a handle: its session (null when the handle is not open) and how it may proceed.
struct HandleCall {
    std::shared_ptr<Session> session;
    Admission admission;
};

struct Sim {
    Sim();

    // Locks the process-wide state, loading it first if no call has yet. Never held across a
    // wait for a board or a callback.
    std::unique_lock<std::mutex> enter();

    // Starts afresh from the environment: scenario, devices, faults, trace and flash.
    void load();

    // Finds the handle's session and admits the call; `refuse_closing` refuses a handle whose
    // close has begun, as a second close or a new callback must be.
    HandleCall on_handle(Call call, FT_HANDLE handle, bool arguments_valid,
                         std::optional<uint8_t> pipe = std::nullopt, bool refuse_closing = false);

    // Writes the call's trace line, tagged with the device when the handle is open.
    void record(const HandleCall& entry, Call call, std::string_view arguments, FT_STATUS status);

    // Unknown handle, then bad arguments, then the scenario's faults decide the status. Called
    // with the lock held; `serial` names the device the call concerns, if one.
    Admission admit(Call call, bool handle_known, bool arguments_valid,
                    std::optional<uint8_t> pipe = std::nullopt,
                    const std::string* serial = nullptr);

    // The session of an open handle, or null; called with the lock held.
    std::shared_ptr<Session> find(FT_HANDLE handle, bool refuse_closing) const;

    // The open session of a device, by its index in `devices`.
    std::shared_ptr<Session> session_of(size_t device) const;

    // Opens a session on the device; called with the lock held.
    std::shared_ptr<Session> open(size_t device);

    // Forgets a closed session, so that its device can be opened again.
    void release(const Session& session);

    std::mutex mutex;  // guards everything below, but not what a session guards itself
    Trace trace;
    bool loaded = false;
    std::vector<DeviceConfig> devices;
    Faults faults;
    std::map<size_t, std::shared_ptr<Session>> sessions;  // by device index
    uintptr_t opens = 0;  // makes every handle new, so a stale one is refused

private:
    std::shared_ptr<Flash> flash_for(const std::string& serial);
    void report(std::string_view reason);

    std::optional<std::string> flash_path_;
    std::shared_ptr<Flash> shared_flash_;
    std::map<std::string, std::shared_ptr<Flash>> board_flashes_;  // by serial, when per board
};

// Created on first use and never destroyed: no destructor may race a notification thread at exit.
Sim& sim();

}  // namespace board_sim
