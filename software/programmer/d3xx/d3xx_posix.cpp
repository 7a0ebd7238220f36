// Binds the D3XX calls from libftd3xx through the standard loader search, so that
// LD_LIBRARY_PATH (or the system's library folders) decides which library is used.
#include <dlfcn.h>

#include <string>

#include "d3xx.h"
#include "d3xx_table.h"

namespace {

// The library's file name as the loader is asked for it.
const char* d3xx_library_name() {
#ifdef __APPLE__
    return "libftd3xx.dylib";
#else
    return "libftd3xx.so";
#endif
}

}  // namespace

result<void, failure_reason> d3xx_load(const char* path) {
    if (d3xx_bound()) {
        return {};
    }
    const char* name = path != nullptr ? path : d3xx_library_name();
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return failure_reason{std::string("Unable to load ") + name + ": " + dlerror()};
    }
    // From release 1.0.0 on, the pipe calls take a time-out where the others take the overlapped
    // pointer; only that flavour exports FT_WritePipeAsync.
    const d3xx_pipe_flavour flavour = dlsym(library, "FT_WritePipeAsync") != nullptr
                                          ? d3xx_pipe_flavour::timed
                                          : d3xx_pipe_flavour::overlapped;
    auto lookup = [library](const char* symbol) { return dlsym(library, symbol); };
    result<void, failure_reason> bound = d3xx_bind(name, lookup, flavour);
    if (!bound) {
        dlclose(library);
    }
    return bound;
}
