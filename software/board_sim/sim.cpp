// Loading the simulation state, the checks every call starts with, and opening and forgetting
// sessions.
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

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

std::unique_lock<std::mutex> Sim::enter() {
    std::unique_lock lock(mutex);
    if (!loaded) {
        load();
    }
    return lock;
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
    faults = Faults(scenario.faults);
    loaded = true;
}

HandleCall Sim::on_handle(Call call, FT_HANDLE handle, bool arguments_valid,
                          std::optional<uint8_t> pipe, bool refuse_closing) {
    auto lock = enter();
    HandleCall entry;
    entry.session = find(handle, refuse_closing);
    entry.admission = admit(call, entry.session != nullptr, arguments_valid, pipe,
                            entry.session ? &entry.session->serial : nullptr);
    return entry;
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
    if (!handle_known) {
        return {FT_INVALID_HANDLE, false, std::nullopt, false};
    }
    if (!arguments_valid) {
        return {FT_INVALID_PARAMETER, false, std::nullopt, false};
    }
    const FaultConfig* fault = faults.check(call, pipe, serial);
    if (fault == nullptr) {
        return {};
    }
    if (fault->status) {
        return {*fault->status, true, std::nullopt, false};
    }
    return {FT_OK, true, fault->accept, fault->block};
}

std::shared_ptr<Session> Sim::find(FT_HANDLE handle, bool refuse_closing) const {
    for (const auto& [device, session] : sessions) {
        if (handle != nullptr && session->handle == handle &&
            !(refuse_closing && session->closing)) {
            return session;
        }
    }
    return nullptr;
}

std::shared_ptr<Session> Sim::session_of(size_t device) const {
    auto found = sessions.find(device);
    return found == sessions.end() ? nullptr : found->second;
}

std::shared_ptr<Session> Sim::open(size_t device) {
    auto handle = reinterpret_cast<FT_HANDLE>(++opens << 4);
    auto session = std::make_shared<Session>(handle, devices[device], trace,
                                             flash_for(devices[device].serial));
    sessions[device] = session;
    return session;
}

void Sim::release(const Session& session) {
    std::lock_guard lock(mutex);
    std::erase_if(sessions, [&](const auto& entry) { return entry.second.get() == &session; });
}

std::shared_ptr<Flash> Sim::flash_for(const std::string& serial) {
    if (!flash_path_ || flash_path_->find(kSerialPlaceholder) == std::string::npos) {
        return shared_flash_;
    }
    std::shared_ptr<Flash>& flash = board_flashes_[serial];
    if (!flash) {
        flash = std::make_shared<Flash>();
        if (auto problem = flash->open(with_serial(*flash_path_, serial))) {
            report(*problem);
        }
    }
    return flash;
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
