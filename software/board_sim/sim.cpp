// Loading the simulation state, the checks every call starts with, opening and forgetting
// sessions, and the devices' arrivals and departures.
#include "sim.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "environment.h"

namespace board_sim {

namespace {

Sim* instance = nullptr;

constexpr std::string_view kSerialPlaceholder = "%s";

// The DLL's C runtime may not flush the trace at exit on its own.
void flush_trace_at_exit() {
    instance->trace.flush_if_free();
}

std::string with_serial(std::string path, const std::string& serial) {
    for (size_t at = path.find(kSerialPlaceholder); at != std::string::npos;
         at = path.find(kSerialPlaceholder, at + serial.size())) {
        path.replace(at, kSerialPlaceholder.size(), serial);
    }
    return path;
}

}  // namespace

Sim::Sim() = default;

std::unique_lock<Mutex> Sim::enter() {
    std::unique_lock lock(mutex);
    if (!loaded_) {
        load();
    }
    advance(Clock::now());
    return lock;
}

void Sim::catch_up() {
    if (loaded_.load(std::memory_order_acquire) &&
        Clock::now().time_since_epoch().count() < next_change_.load(std::memory_order_acquire)) {
        return;
    }
    auto lock = enter();
}

void Sim::begin_listing() {
    Clock::time_point now = Clock::now();
    if (!origin_) {
        origin_ = now;
    }
    if (!loaded_ || (sessions.empty() && !timed_)) {
        load();
    }
    advance(now);
}

void Sim::load() {
    trace.flush();
    auto trace_problem = trace.open(environment("BOARD_SIM_TRACE"));
    if (trace_problem) {
        report(*trace_problem);
    }
    flash_path_ = environment("BOARD_SIM_FLASH");
    board_flashes_.clear();
    shared_flash_ = std::make_shared<Flash>();
    // A file that every board shares is made here; one per board when its device is first opened.
    if (!flash_path_ || flash_path_->find(kSerialPlaceholder) == std::string::npos) {
        if (auto problem = shared_flash_->open(flash_path_)) {
            report(*problem);
        }
    }
    Scenario scenario;
    if (auto path = environment("BOARD_SIM_SCENARIO")) {
        try {
            scenario = load_scenario(*path);
        } catch (const std::exception& error) {
            report(error.what());
            scenario = Scenario{};
            scenario.devices.clear();
        }
    }
    devices = scenario.devices;
    faults = std::make_shared<Faults>(scenario.faults);
    plugging_ = Plugging(devices);
    timed_ = scenario.timed();
    arrival_.assign(devices.size(), arrivals_);
    unlisted_for_.assign(devices.size(), 0);
    take_list();
    loaded_.store(true, std::memory_order_release);
}

void Sim::advance(Clock::time_point now) {
    if (!origin_) {
        return;
    }
    for (const Plugging::Change& change : plugging_.advance(now - *origin_)) {
        const DeviceConfig& device = devices[change.device];
        if (change.arrived) {
            arrival_[change.device] = ++arrivals_;
            trace.event("device arrived serial=" + device.serial +
                        " location=" + std::to_string(device.location));
            continue;
        }
        // A handle open in this window may have seen the departure due already and applied it.
        const Clock::time_point at = *origin_ + change.at;
        auto open = std::find_if(sessions.begin(), sessions.end(), [&](const auto& session) {
            return session->device == change.device && session->leaves_at == at;
        });
        if (open == sessions.end()) {
            trace.event("device left serial=" + device.serial +
                        " location=" + std::to_string(device.location));
            forget_if_gone(change.device);
            continue;
        }
        // Under the board's lock, so that every line of a call that the handle still took comes
        // before this one.
        std::lock_guard board((*open)->mutex);
        (*open)->leave();
    }
    replan();
}

void Sim::replan() {
    std::optional<Clock::duration> next = plugging_.next();
    const Clock::rep due = next ? (*origin_ + *next).time_since_epoch().count() : kNoChange;
    if (next_change_.exchange(due, std::memory_order_acq_rel) == due || !next) {
        return;
    }
    if (watching_) {
        replanned_.notify_all();
        return;
    }
    watching_ = true;
    std::thread(&Sim::watch, this).detach();
}

void Sim::watch() {
#ifdef __linux__
    // A wait may otherwise end up to 50 us late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::unique_lock lock(mutex);
    for (;;) {
        advance(Clock::now());
        std::optional<Clock::duration> next = plugging_.next();
        if (!next) {
            watching_ = false;
            return;
        }
        // Detached and waiting without the lock, so that it neither holds up calls nor the exit;
        // an edge that the run schedules earlier wakes it.
        replanned_.wait_until(lock, *origin_ + *next);
    }
}

HandleCall Sim::on_handle(Call call, FT_HANDLE handle, bool arguments_valid,
                          std::optional<uint8_t> pipe, bool refuse_closing) {
    HandleCall entry;
    entry.session = find(handle, refuse_closing);
    const bool gone = entry.session && entry.session->gone(Clock::now());
    if (!gone) {
        entry.admission = entry.session
                              ? admit(*entry.session->faults, call, true, arguments_valid, pipe,
                                      &entry.session->serial)
                              : admit(*faults, call, false, arguments_valid, pipe, nullptr);
        if (entry.admission.unlist > 0) {
            std::lock_guard lock(mutex);
            unlisted_for_[entry.session->device] = entry.admission.unlist;
            entry.admission = {};
        }
        if (!entry.admission.leave) {
            return entry;
        }
        pull_out(*entry.session);
    }
    // Nothing, not even a fault, keeps such a handle from being closed.
    entry.admission = {call == Call::Close ? FT_OK : FT_DEVICE_NOT_CONNECTED,
                       false,
                       std::nullopt,
                       false,
                       false,
                       0};
    return entry;
}

void Sim::pull_out(Session& session) {
    std::lock_guard lock(mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    plugging_.leave(session.device, now - *origin_);
    {
        std::lock_guard board(session.mutex);
        session.leave();
    }
    replan();
}

void Sim::record(const HandleCall& entry, Call call, std::string_view arguments, FT_STATUS status) {
    if (entry.session) {
        entry.session->trace.call(call_name(call), arguments, status);
    } else {
        trace.call(call_name(call), arguments, status);
    }
}

Admission Sim::admit(Call call, bool handle_known, bool arguments_valid,
                     std::optional<uint8_t> pipe, const std::string* serial) {
    return admit(*faults, call, handle_known, arguments_valid, pipe, serial);
}

Admission Sim::admit(Faults& faults, Call call, bool handle_known, bool arguments_valid,
                     std::optional<uint8_t> pipe, const std::string* serial) {
    if (!handle_known) {
        return {FT_INVALID_HANDLE, false, std::nullopt, false, false, 0};
    }
    if (!arguments_valid) {
        return {FT_INVALID_PARAMETER, false, std::nullopt, false, false, 0};
    }
    const FaultConfig* fault = faults.check(call, pipe, serial);
    if (fault == nullptr) {
        return {};
    }
    if (fault->status) {
        return {*fault->status, true, std::nullopt, false, false, 0};
    }
    return {FT_OK, true, fault->accept, fault->block, fault->leave, fault->unlist};
}

std::shared_ptr<Session> Sim::find(FT_HANDLE handle, bool refuse_closing) {
    catch_up();
    std::shared_ptr<Session> session = handles_.find(handle);
    if (session && refuse_closing && session->closing) {
        return nullptr;
    }
    return session;
}

std::shared_ptr<Session> Sim::session_of(size_t device) const {
    for (const auto& session : sessions) {
        if (session->device == device && !session->disconnected) {
            return session;
        }
    }
    return nullptr;
}

void Sim::take_list() {
    listed.clear();
    const Clock::duration elapsed = origin_ ? Clock::now() - *origin_ : Clock::duration{};
    for (size_t device = 0; device < devices.size(); ++device) {
        if (unlisted_for_[device] > 0) {
            --unlisted_for_[device];
        } else if (present(device) && !unlisted(device, elapsed)) {
            listed.push_back(device);
        }
    }
}

bool Sim::unlisted(size_t device, Clock::duration elapsed) const {
    for (const PresenceWindow& window : devices[device].unlisted) {
        if (elapsed >= window.from && (!window.to || elapsed < *window.to)) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<Session> Sim::open(size_t device) {
    const uint64_t number = ++opens;
    FT_HANDLE handle = handles_.reserve(number);
    std::optional<Clock::time_point> leaves_at;
    if (auto departure = plugging_.departure(device); departure && origin_) {
        leaves_at = *origin_ + *departure;
    }
    auto session =
        std::make_shared<Session>(handle, device, devices[device], trace,
                                  timed_ ? std::optional<uint64_t>(number) : std::nullopt,
                                  flash_for(device), faults, leaves_at);
    sessions.push_back(session);
    handles_.put(handle, session);
    return session;
}

void Sim::release(const Session& session) {
    std::lock_guard lock(mutex);
    handles_.remove(session.handle);
    std::erase_if(sessions, [&](const auto& entry) { return entry.get() == &session; });
    // A handle of the device's current window, whose end is its close: the device leaves.
    if (origin_ && !session.disconnected && plugging_.leaves_when_closed(session.device)) {
        advance(Clock::now());
        trace.event("device left serial=" + session.serial +
                    " location=" + std::to_string(session.location));
        // Taken after the line's own time, so that what counts from the departure never comes
        // sooner after the traced line than it should, however long the trace's lock took.
        plugging_.leave(session.device, Clock::now() - *origin_);
        replan();
    }
    forget_if_gone(session.device);
}

void Sim::forget_if_gone(size_t device) {
    const std::string& serial = devices[device].serial;
    if (!board_flashes_.contains(serial)) {
        return;
    }
    // Boards that share a serial number share its file.
    for (size_t other = 0; other < devices.size(); ++other) {
        if (devices[other].serial == serial && (present(other) || session_of(other))) {
            return;
        }
    }
    board_flashes_.erase(serial);
}

// A board's own file is made empty at the first open after the device arrived, so that a board
// plugged in again holds only what it took since.
std::shared_ptr<Flash> Sim::flash_for(size_t device) {
    if (!flash_path_ || flash_path_->find(kSerialPlaceholder) == std::string::npos) {
        return shared_flash_;
    }
    const std::string& serial = devices[device].serial;
    BoardFlash& entry = board_flashes_[serial];
    if (!entry.flash || arrival_[device] > entry.emptied_after) {
        if (!entry.flash) {
            entry.flash = std::make_shared<Flash>();
        }
        entry.emptied_after = arrivals_;
        if (auto problem = entry.flash->open(with_serial(*flash_path_, serial))) {
            report(*problem);
        }
    }
    return entry.flash;
}

void Sim::report(std::string_view reason) {
    std::string line = "board_sim: " + std::string(reason) + "\n";
    std::fputs(line.c_str(), stderr);
    trace.error(reason);
}

Sim& sim() {
    static Sim* created = [] {
        instance = new Sim;
        std::atexit(flush_trace_at_exit);
        return instance;
    }();
    return *created;
}

}  // namespace board_sim
