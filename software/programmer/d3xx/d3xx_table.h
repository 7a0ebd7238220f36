// Fills the process's function table from a loaded library, one symbol a line, naming the first
// one missing.
#pragma once

#include <string>

#include "d3xx.h"

// Whether a library was bound already.
bool d3xx_bound();

// Makes `table` the one that d3xx() returns.
void d3xx_install(const d3xx_functions& table);

// `lookup` returns the address of a symbol or null; the platform loaders supply it. Installs the
// table only when every symbol was found, else returns what is missing.
template <typename Lookup>
std::string d3xx_bind(const char* library, Lookup lookup) {
    d3xx_functions table{};
    std::string missing;
    auto bind = [&](auto& slot, const char* name) {
        if (!missing.empty()) {
            return;
        }
        void* address = lookup(name);
        if (address == nullptr) {
            missing = std::string(library) + " has no symbol " + name;
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
    };
#define D3XX_BIND(name) bind(table.name, #name)
    D3XX_BIND(FT_CreateDeviceInfoList);
    D3XX_BIND(FT_GetDeviceInfoList);
    D3XX_BIND(FT_Create);
    D3XX_BIND(FT_Close);
    D3XX_BIND(FT_WritePipe);
    D3XX_BIND(FT_ReadPipe);
    D3XX_BIND(FT_SetPipeTimeout);
    D3XX_BIND(FT_AbortPipe);
    D3XX_BIND(FT_FlushPipe);
    D3XX_BIND(FT_SetNotificationCallback);
    D3XX_BIND(FT_ClearNotificationCallback);
    D3XX_BIND(FT_EnableGPIO);
    D3XX_BIND(FT_WriteGPIO);
    D3XX_BIND(FT_SetGPIOPull);
#undef D3XX_BIND
    if (missing.empty()) {
        d3xx_install(table);
    }
    return missing;
}
