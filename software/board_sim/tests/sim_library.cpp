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

// The loader binds only the calls the program makes: the others and the test aid are looked up in
// the library it loaded.
template <typename Function>
Function load(const char* name) {
    ft();
#ifdef _WIN32
    HMODULE library = LoadLibraryExA(BOARD_SIM_PATH, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto symbol =
        library == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(library, name));
#else
    void* library = dlopen(BOARD_SIM_PATH, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = library == nullptr ? nullptr : dlsym(library, name);
#endif
    EXPECT_NE(symbol, nullptr) << "the simulation has no " << name;
    if (symbol == nullptr) {
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

const d3xx_functions& ft() {
    static const bool loaded = [] {
        const result<void, failure_reason> bound = d3xx_load(BOARD_SIM_PATH);
        EXPECT_TRUE(bound.ok()) << bound.error().text;
        return bound.ok();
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
    static const auto call = load<FT_STATUS (*)(FT_HANDLE, uint32_t*)>("board_sim_waiting_calls");
    return call(handle, count);
}

FT_STATUS kept_boards(uint32_t* count) {
    static const auto call = load<FT_STATUS (*)(uint32_t*)>("board_sim_kept_boards");
    return call(count);
}

FT_STATUS flush_pipe(FT_HANDLE handle, uint8_t pipe) {
    static const auto call = load<FT_STATUS (*)(FT_HANDLE, uint8_t)>("FT_FlushPipe");
    return call(handle, pipe);
}

void clear_notification_callback(FT_HANDLE handle) {
    static const auto call = load<void (*)(FT_HANDLE)>("FT_ClearNotificationCallback");
    call(handle);
}

}  // namespace sim_test
