// Binds the D3XX calls from FTD3XX.dll, or the vendor's WinUSB flavour FTD3XXWU.dll, looking only
// in the program's own folder and System32 so that no DLL is taken from the current folder or PATH.
#include <windows.h>

#include <string>

#include "d3xx.h"
#include "d3xx_table.h"

namespace {

struct flavour {
    const wchar_t* file;
    const char* name;
};

// Searched in this order. Each driver sees only the boards bound to it.
constexpr flavour FLAVOURS[] = {{L"FTD3XX.dll", "FTD3XX.dll"}, {L"FTD3XXWU.dll", "FTD3XXWU.dll"}};
constexpr DWORD SAFE_FOLDERS = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The flavour found first, and the other one once it was loaded. Neither is settled until a list
// finds a device, when it is bound by itself: a station may start before any board is plugged in.
struct flavour_tables {
    d3xx_functions first{};
    d3xx_functions other{};
    const flavour* other_flavour = nullptr;
    bool other_loaded = false;
};

flavour_tables tables;

std::wstring widen(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string last_error_text() {
    return "error " + std::to_string(GetLastError());
}

auto symbols_of(HMODULE library) {
    return [library](const char* symbol) {
        return reinterpret_cast<void*>(GetProcAddress(library, symbol));
    };
}

result<void, failure_reason> fill_from(HMODULE library, const char* name, d3xx_functions& table) {
    return d3xx_fill(name, symbols_of(library), table);
}

// Loads the other flavour once, when it is there and has every call.
bool load_other_flavour() {
    if (tables.other_loaded) {
        return true;
    }
    if (tables.other_flavour == nullptr) {
        return false;
    }
    HMODULE library = LoadLibraryExW(tables.other_flavour->file, nullptr, SAFE_FOLDERS);
    if (library == nullptr) {
        tables.other_flavour = nullptr;
        return false;
    }
    if (!fill_from(library, tables.other_flavour->name, tables.other)) {
        FreeLibrary(library);
        tables.other_flavour = nullptr;
        return false;
    }
    tables.other_loaded = true;
    return true;
}

FT_STATUS list_with_fallback(uint32_t* count);

// Makes `table` the bound one, still listing through the fallback until a flavour is settled.
void install_listing_through_fallback(const d3xx_functions& table) {
    d3xx_functions bound = table;
    bound.FT_CreateDeviceInfoList = list_with_fallback;
    d3xx_install(bound);
}

// Lists with the flavour that found a device; until one has, with the first flavour and, when it
// lists nothing, the other. Every list is made while no handle is open, since a handle needs a
// device listed first, so the bound flavour may change until then. The device list calls are
// made one at a time.
FT_STATUS list_with_fallback(uint32_t* count) {
    const FT_STATUS status = tables.first.FT_CreateDeviceInfoList(count);
    if (status != FT_OK || count == nullptr) {
        return status;
    }
    if (*count != 0) {
        // Settled: from now on the flavour lists by itself.
        d3xx_install(tables.first);
        return status;
    }
    if (!load_other_flavour()) {
        return status;
    }
    uint32_t other_count = 0;
    const FT_STATUS other_status = tables.other.FT_CreateDeviceInfoList(&other_count);
    if (other_status == FT_OK && other_count != 0) {
        d3xx_install(tables.other);
        if (count != nullptr) {
            *count = other_count;
        }
        return other_status;
    }
    return status;
}

// From the safe folders, the first flavour found, with the other one kept for an empty list.
result<void, failure_reason> load_from_safe_folders() {
    for (const flavour& first : FLAVOURS) {
        HMODULE library = LoadLibraryExW(first.file, nullptr, SAFE_FOLDERS);
        if (library == nullptr) {
            continue;
        }
        result<void, failure_reason> filled = fill_from(library, first.name, tables.first);
        if (!filled) {
            FreeLibrary(library);
            return filled;
        }
        tables.other_flavour = &first == &FLAVOURS[0] ? &FLAVOURS[1] : &FLAVOURS[0];
        install_listing_through_fallback(tables.first);
        return {};
    }
    return failure_reason{std::string("Unable to load ") + FLAVOURS[0].name + " or " +
                          FLAVOURS[1].name + ": " + last_error_text()};
}

}  // namespace

result<void, failure_reason> d3xx_load(const char* path) {
    if (d3xx_bound()) {
        return {};
    }
    if (path == nullptr) {
        return load_from_safe_folders();
    }
    HMODULE library = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        return failure_reason{std::string("Unable to load ") + path + ": " + last_error_text()};
    }
    result<void, failure_reason> bound = d3xx_bind(path, symbols_of(library));
    if (!bound) {
        FreeLibrary(library);
    }
    return bound;
}
