// Binds the D3XX calls from FTD3XX.dll, or the vendor's WinUSB flavour FTD3XXWU.dll, looking only
// in the program's own folder and System32 so that no DLL is taken from the current folder or PATH.
#include <windows.h>

#include <mutex>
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

std::mutex fallback_mutex;
FT_STATUS (*first_list)(uint32_t* count) = nullptr;
const flavour* other_flavour = nullptr;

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

std::string bind_library(HMODULE library, const char* name) {
    return d3xx_bind(name, [library](const char* symbol) {
        return reinterpret_cast<void*>(GetProcAddress(library, symbol));
    });
}

// Binds the other flavour in place of the first when it can be loaded and has every call.
bool bind_other_flavour(const flavour& other) {
    HMODULE library = LoadLibraryExW(other.file, nullptr, SAFE_FOLDERS);
    if (library == nullptr) {
        return false;
    }
    if (!bind_library(library, other.name).empty()) {
        FreeLibrary(library);
        return false;
    }
    return true;
}

// The first library's device list, and when it lists nothing at all, the other flavour's. The
// other one is tried once; the first stays loaded, as whatever it started when listing may still
// run. Nothing of it is in use: it has listed no device, so none of its handles exists.
FT_STATUS list_with_fallback(uint32_t* count) {
    const FT_STATUS status = first_list(count);
    if (status != FT_OK || count == nullptr || *count != 0) {
        return status;
    }
    std::lock_guard<std::mutex> lock(fallback_mutex);
    const flavour* other = other_flavour;
    other_flavour = nullptr;
    if (other == nullptr || !bind_other_flavour(*other)) {
        return status;
    }
    return d3xx().FT_CreateDeviceInfoList(count);
}

// From the safe folders, the first flavour found, with the other one kept for an empty list.
std::string load_from_safe_folders() {
    for (const flavour& first : FLAVOURS) {
        HMODULE library = LoadLibraryExW(first.file, nullptr, SAFE_FOLDERS);
        if (library == nullptr) {
            continue;
        }
        std::string missing = bind_library(library, first.name);
        if (!missing.empty()) {
            FreeLibrary(library);
            return missing;
        }
        d3xx_functions table = d3xx();
        first_list = table.FT_CreateDeviceInfoList;
        other_flavour = &first == &FLAVOURS[0] ? &FLAVOURS[1] : &FLAVOURS[0];
        table.FT_CreateDeviceInfoList = list_with_fallback;
        d3xx_install(table);
        return {};
    }
    return std::string("Unable to load ") + FLAVOURS[0].name + " or " + FLAVOURS[1].name + ": " +
           last_error_text();
}

}  // namespace

const char* d3xx_library_name() {
    return "FTD3XX.dll";
}

std::string d3xx_load(const char* path) {
    if (d3xx_bound()) {
        return {};
    }
    if (path == nullptr) {
        return load_from_safe_folders();
    }
    HMODULE library = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        return std::string("Unable to load ") + path + ": " + last_error_text();
    }
    std::string missing = bind_library(library, path);
    if (!missing.empty()) {
        FreeLibrary(library);
    }
    return missing;
}
