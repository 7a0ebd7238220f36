// The process-wide simulation behind every exported call, (re)loaded from the environment: the
// device list, the injected faults, the trace and flash files, the handles open on devices, and
// when the devices come and go.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls.h"
#include "clock.h"
#include "d3xx/d3xx.h"
#include "faults.h"
#include "flash.h"
#include "handles.h"
#include "plugging.h"
#include "scenario.h"
#include "session.h"
#include "sync.h"
#include "trace.h"

namespace board_sim {

// How a call may proceed once its handle, its arguments and the injected faults were checked.
struct Admission {
    FT_STATUS status = FT_OK;
    bool faulted = false;
    std::optional<uint32_t> accept;  // move at most this many bytes
    bool block = false;              // move nothing and wait until something ends the call
    bool leave = false;              // the device leaves as the call comes
    uint32_t unlist = 0;             // the call goes through; the next listings leave it out
};

// A call on a handle: its session (null when the handle is not open) and how it may proceed.
struct HandleCall {
    std::shared_ptr<Session> session;
    Admission admission;
};

struct Sim {
    Sim();

    // Locks the process-wide state, loading it first if no call has yet, and brings the devices'
    // presence up to now, for a call that lists, opens or closes. Never held across a wait for a
    // board or a callback.
    std::unique_lock<Mutex> enter();

    // What enter() does for a call on a handle, which takes the process-wide lock only when the
    // state is still to be loaded or a device's arrival or departure is due: the calls of one
    // board never wait for another's.
    void catch_up();

    // What FT_CreateDeviceInfoList does first, with the lock held: the first call starts the
    // clock of the devices' windows; a call while no handle is open starts afresh from the
    // environment, unless the loaded scenario's devices come and go.
    void begin_listing();

    // Starts afresh from the environment: scenario, devices, faults, trace and flash.
    void load();

    // Catches up, finds the handle's session and admits the call; `refuse_closing` refuses a
    // handle whose close has begun, as a second close or a new callback must be. On a handle whose
    // device left, only FT_Close succeeds and every other call fails with FT_DEVICE_NOT_CONNECTED;
    // a fault that pulls the device out makes it leave first.
    HandleCall on_handle(Call call, FT_HANDLE handle, bool arguments_valid,
                         std::optional<uint8_t> pipe = std::nullopt, bool refuse_closing = false);

    // Writes the call's trace line, tagged with the device when the handle is open.
    void record(const HandleCall& entry, Call call, std::string_view arguments, FT_STATUS status);

    // The same with the arguments that `arguments()` makes, which it makes only while the trace is
    // on: for the calls that every register access and chunk makes.
    template <std::invocable Arguments>
    void record(const HandleCall& entry, Call call, Arguments&& arguments, FT_STATUS status) {
        if (trace.on()) {
            record(entry, call, std::string_view(arguments()), status);
        }
    }

    // Unknown handle, then bad arguments, then the scenario's faults decide the status of a call
    // on no open handle. Called with the lock held; `serial` names the device the call concerns,
    // if one.
    Admission admit(Call call, bool handle_known, bool arguments_valid,
                    std::optional<uint8_t> pipe = std::nullopt,
                    const std::string* serial = nullptr);

    // Catches up and finds the session of an open handle, or null, without the lock.
    std::shared_ptr<Session> find(FT_HANDLE handle, bool refuse_closing);

    // The session open on a device, by its index in `devices`, unless the device left since;
    // called with the lock held.
    std::shared_ptr<Session> session_of(size_t device) const;

    // Whether the device is plugged in now; called with the lock held.
    bool present(size_t device) const { return plugging_.present(device); }

    // Takes the devices plugged in now, but those that their `unlisted` windows or a fault's
    // `unlist` leave out, as the list that FT_GetDeviceInfoList copies.
    void take_list();

    // Opens a session on the device; called with the lock held.
    std::shared_ptr<Session> open(size_t device);

    // Forgets a closed session, whose handle is refused from now on; a device whose window ends
    // as its handle is closed leaves then.
    void release(const Session& session);

    // Whether the scenario's devices come and go, which tells their handles apart in the trace.
    bool timed() const { return timed_; }

    // The boards with a record of their own beyond the scenario; called with the lock held.
    size_t kept_boards() const { return board_flashes_.size(); }

    // Guards everything below; the calls on an open handle take it only to catch up.
    Mutex mutex;
    Trace trace;
    std::vector<DeviceConfig> devices;
    std::vector<size_t> listed;  // what the last listing found, by index in `devices`
    std::shared_ptr<Faults> faults = std::make_shared<Faults>();
    std::vector<std::shared_ptr<Session>> sessions;  // every open handle, to find a device's
    uint64_t opens = 0;  // makes every handle new, so a stale one is refused

private:
    struct BoardFlash {
        std::shared_ptr<Flash> flash;
        uint64_t emptied_after = 0;  // the arrivals so far when the file was last made empty
    };

    // Takes the arrivals and departures due by `now`, and keeps a thread for the later ones.
    // Called with the lock held.
    void advance(Clock::time_point now);
    // The device of the session leaves now, ahead of its window's end.
    void pull_out(Session& session);
    // Has the watcher wait for the next arrival or departure, starting it when none waits.
    void replan();
    // The thread that waits for each later arrival or departure.
    void watch();

    static Admission admit(Faults& faults, Call call, bool handle_known, bool arguments_valid,
                           std::optional<uint8_t> pipe, const std::string* serial);

    std::shared_ptr<Flash> flash_for(size_t device);
    // Forgets the board's own flash once it left and no handle is open on it: plugged in again,
    // it starts its file anew anyway, and a station sees thousands of boards.
    void forget_if_gone(size_t device);
    bool unlisted(size_t device, Clock::duration elapsed) const;
    void report(std::string_view reason);

    static constexpr Clock::rep kNoChange = Clock::time_point::max().time_since_epoch().count();

    // Read by the calls on a handle without the lock, to see whether they must take it.
    std::atomic<bool> loaded_{false};
    std::atomic<Clock::rep> next_change_{kNoChange};  // when the next arrival or departure is due
    Handles handles_;  // the open handles' sessions, for the calls on them

    std::optional<Clock::time_point> origin_;  // the first listing
    Plugging plugging_;
    bool timed_ = false;
    bool watching_ = false;
    CondVar replanned_;  // an earlier arrival or departure was scheduled
    uint64_t arrivals_ = 0;
    std::vector<uint64_t> arrival_;       // per device, the count of arrivals at its latest one
    std::vector<uint32_t> unlisted_for_;  // per device, the listings a fault still leaves it out of

    std::optional<std::string> flash_path_;
    std::shared_ptr<Flash> shared_flash_;
    std::map<std::string, BoardFlash> board_flashes_;  // by serial, when per board
};

// Created on first use and never destroyed: no destructor may race a notification thread at exit.
Sim& sim();

}  // namespace board_sim
