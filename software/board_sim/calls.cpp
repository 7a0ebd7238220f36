// The table of call names.
#include "calls.h"

#include <array>
#include <utility>

namespace board_sim {

namespace {

// A new Call needs a row here and a larger size. A size raised without its row would leave an
// entry with an empty name.
constexpr std::array<std::pair<Call, std::string_view>, 14> kNames{{
    {Call::CreateDeviceInfoList, "FT_CreateDeviceInfoList"},
    {Call::GetDeviceInfoList, "FT_GetDeviceInfoList"},
    {Call::Create, "FT_Create"},
    {Call::Close, "FT_Close"},
    {Call::WritePipe, "FT_WritePipe"},
    {Call::ReadPipe, "FT_ReadPipe"},
    {Call::SetPipeTimeout, "FT_SetPipeTimeout"},
    {Call::AbortPipe, "FT_AbortPipe"},
    {Call::FlushPipe, "FT_FlushPipe"},
    {Call::SetNotificationCallback, "FT_SetNotificationCallback"},
    {Call::ClearNotificationCallback, "FT_ClearNotificationCallback"},
    {Call::EnableGPIO, "FT_EnableGPIO"},
    {Call::WriteGPIO, "FT_WriteGPIO"},
    {Call::SetGPIOPull, "FT_SetGPIOPull"},
}};

}  // namespace

// A value without a row gives an empty view. The names are literals, so the views stay valid for
// the whole run.
std::string_view call_name(Call call) {
    for (const auto& [entry, name] : kNames) {
        if (entry == call) {
            return name;
        }
    }
    return {};
}

// Matches the whole exported name, case included: "FT_Create" is found, "Create" is not.
std::optional<Call> call_by_name(std::string_view name) {
    for (const auto& [entry, entry_name] : kNames) {
        if (entry_name == name) {
            return entry;
        }
    }
    return std::nullopt;
}

bool call_takes_pipe(Call call) {
    switch (call) {
        case Call::WritePipe:
        case Call::ReadPipe:
        case Call::SetPipeTimeout:
        case Call::AbortPipe:
        case Call::FlushPipe:
            return true;
        // A new call that takes a pipe must be listed above, or it counts as having none.
        default:
            return false;
    }
}

}  // namespace board_sim
