// Test support: the simulated library loaded through the programmer's own loader, which also
// checks that it exports what the program binds.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <string>

#include "sim_fixture.h"

namespace sim_test {

namespace {

using WaitingCalls = FT_STATUS (*)(FT_HANDLE handle, uint32_t* count);

// The loader binds only the D3XX calls: the test aid is looked up in the library it loaded.
WaitingCalls load_waiting_calls() {
    ft();
#ifdef _WIN32
    HMODULE library = LoadLibraryExA(BOARD_SIM_PATH, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto symbol = library == nullptr
                      ? nullptr
                      : reinterpret_cast<void*>(GetProcAddress(library, "board_sim_waiting_calls"));
#else
    void* library = dlopen(BOARD_SIM_PATH, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library == nullptr ? nullptr : dlsym(library, "board_sim_waiting_calls");
#endif
    EXPECT_NE(symbol, nullptr) << "the simulation has no board_sim_waiting_calls";
    if (symbol == nullptr) {
        std::abort();
    }
    return reinterpret_cast<WaitingCalls>(symbol);
}

}  // namespace

const d3xx_functions& ft() {
    static const bool loaded = [] {
        std::string problem = d3xx_load(BOARD_SIM_PATH);
        EXPECT_EQ(problem, "");
        return problem.empty();
    }();
    if (!loaded) {
        std::abort();
    }
    return d3xx();
}

FT_STATUS write_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                        uint32_t* transferred) {
    return ft().FT_WritePipe(handle, pipe, buffer, length, transferred, nullptr);
}

FT_STATUS read_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) {
    return ft().FT_ReadPipe(handle, pipe, buffer, length, transferred, nullptr);
}

FT_STATUS waiting_calls(FT_HANDLE handle, uint32_t* count) {
    static const WaitingCalls call = load_waiting_calls();
    return call(handle, count);
}

}  // namespace sim_test
