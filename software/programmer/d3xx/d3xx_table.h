// Fills the process's function table from a loaded library, one symbol a line, naming the first
// one missing.
#pragma once

#include <string>
#include <type_traits>

#include "d3xx.h"

// Which signature the library's FT_ReadPipe and FT_WritePipe have.
enum class d3xx_pipe_flavour { overlapped, timed };

// Whether a library was bound already.
bool d3xx_bound();

// Makes `table` the one that d3xx() returns.
void d3xx_install(const d3xx_functions& table);

// `lookup` returns the address of a symbol or null; the platform loaders supply it. Fills `table`
// when every call the program makes was found, else fails with what is missing.
template <typename Lookup>
result<void, failure_reason> d3xx_fill(const char* library, Lookup lookup, d3xx_functions& table,
                                       d3xx_pipe_flavour flavour = d3xx_pipe_flavour::overlapped) {
    table = {};
    std::string missing;
    auto bind = [&](auto& slot, const char* name) {
        if (!missing.empty()) {
            return;
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(lookup(name));
        if (slot == nullptr) {
            missing = std::string(library) + " has no symbol " + name;
        }
    };
#define D3XX_BIND(name) bind(table.name, #name)
    D3XX_BIND(FT_CreateDeviceInfoList);
    D3XX_BIND(FT_GetDeviceInfoList);
    D3XX_BIND(FT_Create);
    D3XX_BIND(FT_Close);
    if (flavour == d3xx_pipe_flavour::timed) {
        bind(table.FT_WritePipeTimed, "FT_WritePipe");
        bind(table.FT_ReadPipeTimed, "FT_ReadPipe");
    } else {
        D3XX_BIND(FT_WritePipe);
        D3XX_BIND(FT_ReadPipe);
    }
    D3XX_BIND(FT_SetPipeTimeout);
    D3XX_BIND(FT_AbortPipe);
    D3XX_BIND(FT_SetNotificationCallback);
    D3XX_BIND(FT_EnableGPIO);
    D3XX_BIND(FT_WriteGPIO);
    D3XX_BIND(FT_SetGPIOPull);
#undef D3XX_BIND
    if (!missing.empty()) {
        return failure_reason{missing};
    }
    return {};
}

// As d3xx_fill, installing the table when it is complete.
template <typename Lookup>
result<void, failure_reason> d3xx_bind(const char* library, Lookup lookup,
                                       d3xx_pipe_flavour flavour = d3xx_pipe_flavour::overlapped) {
    d3xx_functions table{};
    result<void, failure_reason> filled = d3xx_fill(library, lookup, table, flavour);
    if (filled) {
        d3xx_install(table);
    }
    return filled;
}
