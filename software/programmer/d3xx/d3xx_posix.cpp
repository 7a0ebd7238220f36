// Binds the D3XX calls from libftd3xx through the standard loader search, so that
// LD_LIBRARY_PATH (or the system's library folders) decides which library is used.
#include <dlfcn.h>

#include <string>

#include "d3xx.h"
#include "d3xx_table.h"

const char* d3xx_library_name() {
#ifdef __APPLE__
    return "libftd3xx.dylib";
#else
    return "libftd3xx.so";
#endif
}

std::string d3xx_load(const char* path) {
    if (d3xx_bound()) {
        return {};
    }
    const char* name = path != nullptr ? path : d3xx_library_name();
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::string("Unable to load ") + name + ": " + dlerror();
    }
    // The newer Linux flavour takes a timeout where we pass the overlapped pointer; calling it
    // with our arguments would wait forever or not at all, so refuse it outright.
    if (dlsym(library, "FT_WritePipeAsync") != nullptr) {
        dlclose(library);
        return std::string(name) +
               " takes a timeout in FT_WritePipe and FT_ReadPipe (it exports FT_WritePipeAsync); "
               "this library flavour is not supported";
    }
    std::string missing =
        d3xx_bind(name, [library](const char* symbol) { return dlsym(library, symbol); });
    if (!missing.empty()) {
        dlclose(library);
    }
    return missing;
}
