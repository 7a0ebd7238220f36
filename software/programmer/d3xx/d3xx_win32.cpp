// Binds the D3XX calls from FTD3XX.dll, or the vendor's WinUSB flavour FTD3XXWU.dll, looking only
// in the program's own folder and System32 so that no DLL is taken from the current folder or PATH.
#include <windows.h>

#include <string>

#include "d3xx.h"
#include "d3xx_table.h"

namespace {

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

}  // namespace

const char* d3xx_library_name() {
    return "FTD3XX.dll";
}

std::string d3xx_load(const char* path) {
    if (d3xx_bound()) {
        return {};
    }
    HMODULE library = nullptr;
    std::string name;
    if (path != nullptr) {
        name = path;
        library = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        const DWORD safe_folders =
            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
        name = d3xx_library_name();
        library = LoadLibraryExW(L"FTD3XX.dll", nullptr, safe_folders);
        if (library == nullptr) {
            library = LoadLibraryExW(L"FTD3XXWU.dll", nullptr, safe_folders);
            name = library != nullptr ? "FTD3XXWU.dll" : name + " or FTD3XXWU.dll";
        }
    }
    if (library == nullptr) {
        return "Unable to load " + name + ": " + last_error_text();
    }
    std::string missing =
        d3xx_bind(name.c_str(), d3xx_pipe_flavour::overlapped, [library](const char* symbol) {
            return reinterpret_cast<void*>(GetProcAddress(library, symbol));
        });
    if (!missing.empty()) {
        FreeLibrary(library);
    }
    return missing;
}
