// The exported calls by name, so that the trace and a scenario's faults name them alike.
#pragma once

#include <optional>
#include <string_view>

namespace board_sim {

enum class Call {
    CreateDeviceInfoList,
    GetDeviceInfoList,
    Create,
    Close,
    WritePipe,
    ReadPipe,
    SetPipeTimeout,
    AbortPipe,
    FlushPipe,
    SetNotificationCallback,
    ClearNotificationCallback,
    EnableGPIO,
    WriteGPIO,
    SetGPIOPull,
};

// "FT_Create" and so on.
std::string_view call_name(Call call);

std::optional<Call> call_by_name(std::string_view name);

// Whether the call has a pipe argument, which a fault can be limited to.
bool call_takes_pipe(Call call);

}  // namespace board_sim
