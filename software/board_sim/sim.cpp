// Loading the simulation state and the checks every call starts with.
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "environment.h"

namespace board_sim {

namespace {

Sim* instance = nullptr;

// The DLL's C runtime may not flush the trace at exit on its own.
void flush_trace_at_exit() {
    instance->trace.flush_if_free();
}

}  // namespace

Sim::Sim() : notifier(mutex, pipes, trace) {}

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
    auto flash_problem = flash.open(environment("BOARD_SIM_FLASH"));
    if (flash_problem) {
        report(*flash_problem);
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
    board_config = scenario.board;
    devices = scenario.devices;
    faults = Faults(scenario.faults);
    pipes.clear();
    board.emplace(board_config, pipes, trace, flash);
    loaded = true;
}

Admission Sim::admit(Call call, bool handle_known, bool arguments_valid,
                     std::optional<uint8_t> pipe) {
    if (!handle_known) {
        return {FT_INVALID_HANDLE, false, std::nullopt};
    }
    if (!arguments_valid) {
        return {FT_INVALID_PARAMETER, false, std::nullopt};
    }
    const FaultConfig* fault = faults.check(call, pipe);
    if (fault == nullptr) {
        return {};
    }
    if (fault->status) {
        return {*fault->status, true, std::nullopt};
    }
    return {FT_OK, true, fault->accept};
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
