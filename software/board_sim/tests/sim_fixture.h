// Test support: a fixture that gives each test its own scenario, trace and flash file, and a
// receiver that collects what the notification callback reads, as the programmer's would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "d3xx/d3xx.h"

namespace sim_test {

inline constexpr uint8_t kDataPipe = 0x02;
inline constexpr uint8_t kCommandPipe = 0x03;
inline constexpr uint32_t kRegImageSize = 0x00000000;
inline constexpr uint32_t kRegControl = 0x00000001;
inline constexpr uint32_t kRegId = 0xF0000000;
inline constexpr uint32_t kRegMode = 0xF0000001;
inline constexpr uint32_t kRegVersion = 0xF0000004;

// The simulated library's calls, loaded on first use. The pipe transfers of the flavour that
// takes a time-out are called with a time-out of 0 here: take what is due, never wait.
const d3xx_functions& ft();

// The pipe transfers as a host calls them when it lets them wait: without a time-out in the
// overlapped flavour, with a time-out of a minute in the other.
FT_STATUS write_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                        uint32_t* transferred);
FT_STATUS read_waiting(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred);

// The simulation's own test aid, loaded with ft(): how many calls wait in the library on `handle`.
FT_STATUS waiting_calls(FT_HANDLE handle, uint32_t* count);

// The other test aid: how many boards the simulation keeps a record of beyond its scenario.
FT_STATUS kept_boards(uint32_t* count);

// Calls of the library that the program never makes, looked up in it as the test aid is.
FT_STATUS flush_pipe(FT_HANDLE handle, uint8_t pipe);
void clear_notification_callback(FT_HANDLE handle);

// How a transfer started on a thread of its own ended.
struct Waited {
    FT_STATUS status = FT_OTHER_ERROR;
    uint32_t transferred = 0;
    std::vector<uint8_t> bytes;  // what a read took
};

// A call on a handle made on a thread of its own, for a test that ends it from outside. Should the
// test return while the call still waits, as a failed assertion makes it, the handle is closed
// first, which ends the call, so that joining the thread cannot hang; the test then fails.
class WaitingCall {
public:
    // `release` closes the handle and has the fixture forget it.
    WaitingCall(FT_HANDLE handle, std::function<Waited()> call, std::function<void()> release);
    ~WaitingCall();
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;

    // Whether the call got into the library and waits there: true once `calls` calls wait on its
    // handle (this one and those started before it), false when it ended first or did not get
    // there in a generous time. Only a call that waits is sure to be ended by an abort or a close.
    bool waits(uint32_t calls = 1) const;

    // Whether the call has ended, waiting at most `limit` for it.
    bool ends_within(std::chrono::milliseconds limit) const;
    Waited get();

private:
    FT_HANDLE handle_;
    std::function<void()> release_;
    std::future<Waited> future_;
};

std::vector<uint8_t> read_command(uint32_t address);
std::vector<uint8_t> write_command(uint32_t address, uint32_t value);
std::vector<uint8_t> reply_frame(uint32_t value);
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);
std::vector<uint8_t> read_file(const std::filesystem::path& path);

// Holds threads until all of them have arrived, so that their calls overlap. std::latch would do,
// but that of the MinGW build's C++ library can miss the wake-up and hold them for ever.
class StartLine {
public:
    explicit StartLine(size_t threads) : left_(threads) {}
    void arrive_and_wait();

private:
    std::mutex mutex_;
    std::condition_variable all_arrived_;
    size_t left_;
};

class Receiver {
public:
    Receiver() = default;
    // A board the test leaves open for the fixture to close must not call a receiver that is gone.
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    static void callback(void* context, int type, void* info);

    // Set before the callback is registered.
    FT_HANDLE handle = nullptr;
    uint32_t piece = 8192;           // bytes asked for per read
    bool one_read_per_call = false;  // leave the rest of a notification for the next call
    std::chrono::milliseconds linger{0};

    // Wait generously for at least `count` bytes (or read results); return everything so far.
    std::vector<uint8_t> wait_for_bytes(size_t count);
    std::vector<FT_STATUS> wait_for_reads(size_t count);
    // Whether `count` bytes arrived within `limit`, for a test that expects them not to.
    bool received_within(size_t count, std::chrono::milliseconds limit);

    std::vector<uint8_t> bytes();
    std::vector<uint32_t> notified();
    std::vector<uint8_t> notified_pipes();
    size_t calls();
    std::vector<FT_STATUS> reads();

    std::atomic<bool> in_callback{false};
    std::atomic<bool> closed{false};
    std::atomic<int> calls_after_close{0};

private:
    void on_data(const FT_NOTIFICATION_CALLBACK_INFO_DATA& info);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> notified_;
    std::vector<uint8_t> pipes_;
    std::vector<FT_STATUS> reads_;
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // How many tests this process has started, this one included.
    static int tests_started();

    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    void use_scenario(const std::string& json);
    // BOARD_SIM_FLASH names `name` in the test's folder; "%s" in it stands for a board's serial.
    void use_flash_file(const std::string& name = "flash.bin");
    // The runs from the next listing on write no trace.
    void drop_trace();

    uint32_t list();
    FT_HANDLE open(const char* serial = "VK000001");
    void close();
    void listen(Receiver& receiver);

    // Further boards, beside the one on handle_; those still open are closed after the test.
    FT_HANDLE open_board(const char* serial);
    void close_board(FT_HANDLE handle);
    void listen(Receiver& receiver, FT_HANDLE handle);

    // Restarts the board through the GPIO lines, selecting the bootloader or the working image.
    void restart(bool into_bootloader);
    void restart(FT_HANDLE handle, bool into_bootloader);
    // Writes all of `bytes`, however many calls that takes.
    void send(const std::vector<uint8_t>& bytes, uint8_t pipe = kCommandPipe);
    void send(FT_HANDLE handle, const std::vector<uint8_t>& bytes, uint8_t pipe = kCommandPipe);
    // Reads through the receiver's handle.
    uint32_t read_register(Receiver& receiver, uint32_t address);

    // A write_waiting() of `length` bytes, or a read_waiting() of as many, on a thread of its own.
    WaitingCall waiting_write(FT_HANDLE handle, uint8_t pipe, uint32_t length);
    WaitingCall waiting_read(FT_HANDLE handle, uint8_t pipe, uint32_t length);
    // Any call on `handle`, on a thread of its own.
    WaitingCall start(FT_HANDLE handle, std::function<Waited()> call);

    // The trace as written so far (it is flushed at FT_Close), each line without its time.
    std::vector<std::string> tagged_trace();
    // The same without the fields that tell boards and library flavours apart (dev=, timeout=),
    // which tests of one board do not look at.
    std::vector<std::string> trace();
    std::vector<std::string> board_events();

    FT_HANDLE handle_ = nullptr;

private:
    // Closes a handle that a call still waits on, and forgets it.
    void abandon(FT_HANDLE handle);

    std::filesystem::path dir_;
    std::vector<FT_HANDLE> boards_;
};

}  // namespace sim_test
