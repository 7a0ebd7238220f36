// Test support: the simulated library of the flavour whose pipe transfers take a time-out, loaded
// here directly so that tests can call its transfers with their own time-outs; ft()'s transfers
// never wait in it.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "d3xx/d3xx_table.h"
#include "sim_fixture.h"
#include "timed_library.h"

namespace sim_test {

namespace {

// Milliseconds; long enough for tests to see a transfer waiting, yet an end for one that nothing
// else stops.
constexpr uint32_t kMinute = 60000;

// This record and the pointers below are null until load() fills them, so the functions that use
// them go through ft() first.
TimedTransfers transfers{};
FT_STATUS (*waiting_calls_aid)(FT_HANDLE handle, uint32_t* count) = nullptr;
FT_STATUS (*kept_boards_aid)(uint32_t* count) = nullptr;
// Calls the program never makes, so never bound by its loader.
FT_STATUS (*flush_pipe_call)(FT_HANDLE handle, uint8_t pipe) = nullptr;
void (*clear_notification_call)(FT_HANDLE handle) = nullptr;

// Takes the place of FT_WritePipe in the table, whose type ends in a pointer where this library's
// own call expects milliseconds. The pointer must be null and is not passed on; the library gets 0
// instead, which makes the call return without waiting.
FT_STATUS write_without_wait(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                             uint32_t* transferred, void* overlapped) {
    EXPECT_EQ(overlapped, nullptr) << "this flavour takes no overlapped record";
    return transfers.write_pipe(handle, pipe, buffer, length, transferred, 0);
}

FT_STATUS read_without_wait(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                            uint32_t* transferred, void* overlapped) {
    EXPECT_EQ(overlapped, nullptr) << "this flavour takes no overlapped record";
    return transfers.read_pipe(handle, pipe, buffer, length, transferred, 0);
}

// Runs once, from the static in ft(). The library handle is never closed, so the looked-up
// pointers stay valid until the process ends.
bool load() {
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
    void* library = dlopen(BOARD_SIM_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << dlerror();
        return false;
    }
    transfers.write_pipe = reinterpret_cast<TimedTransfer>(dlsym(library, "FT_WritePipe"));
    transfers.read_pipe = reinterpret_cast<TimedTransfer>(dlsym(library, "FT_ReadPipe"));
    transfers.write_pipe_async =
        reinterpret_cast<FT_PIPE_TRANSFER>(dlsym(library, "FT_WritePipeAsync"));
    EXPECT_NE(transfers.write_pipe_async, nullptr);
    waiting_calls_aid =
        reinterpret_cast<decltype(waiting_calls_aid)>(dlsym(library, "board_sim_waiting_calls"));
    EXPECT_NE(waiting_calls_aid, nullptr);
    kept_boards_aid =
        reinterpret_cast<decltype(kept_boards_aid)>(dlsym(library, "board_sim_kept_boards"));
    EXPECT_NE(kept_boards_aid, nullptr);
    flush_pipe_call = reinterpret_cast<decltype(flush_pipe_call)>(dlsym(library, "FT_FlushPipe"));
    clear_notification_call = reinterpret_cast<decltype(clear_notification_call)>(
        dlsym(library, "FT_ClearNotificationCallback"));
    // Answers the binder name by name: the two transfers get the adapters above, because the
    // library's own versions have a different last parameter, and other names come straight from
    // the library.
    auto lookup = [library](const char* symbol) -> void* {
        if (std::string_view(symbol) == "FT_WritePipe") {
            return reinterpret_cast<void*>(&write_without_wait);
        }
        if (std::string_view(symbol) == "FT_ReadPipe") {
            return reinterpret_cast<void*>(&read_without_wait);
        }
        return dlsym(library, symbol);
    };
    const result<void, failure_reason> bound = d3xx_bind(BOARD_SIM_PATH, lookup);
    EXPECT_TRUE(bound.ok()) << bound.error().text;
    // One null pointer fails the whole load, which is why the functions below can call through the
    // pointers without checking them.
    return bound.ok() && transfers.write_pipe != nullptr && transfers.read_pipe != nullptr &&
           waiting_calls_aid != nullptr && kept_boards_aid != nullptr &&
           flush_pipe_call != nullptr && clear_notification_call != nullptr;
}

}  // namespace

const d3xx_functions& ft() {
    // The static is initialised once, even when several threads arrive together, and a failed load
    // is not tried again: the process aborts.
    static const bool loaded = load();
    if (!loaded) {
        std::abort();
    }
    return d3xx();
}

const TimedTransfers& timed() {
    ft();
    return transfers;
}

FT_STATUS write_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                        uint32_t* transferred) {
    return timed().write_pipe(handle, pipe, buffer, length, transferred, kMinute);
}

FT_STATUS read_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred) {
    return timed().read_pipe(handle, pipe, buffer, length, transferred, kMinute);
}

FT_STATUS waiting_calls(FT_HANDLE handle, uint32_t* count) {
    // Called for its effect, not its result: it loads the library if this is the first use.
    ft();
    return waiting_calls_aid(handle, count);
}

FT_STATUS kept_boards(uint32_t* count) {
    ft();
    return kept_boards_aid(count);
}

FT_STATUS flush_pipe(FT_HANDLE handle, uint8_t pipe) {
    ft();
    return flush_pipe_call(handle, pipe);
}

void clear_notification_callback(FT_HANDLE handle) {
    ft();
    clear_notification_call(handle);
}

}  // namespace sim_test
