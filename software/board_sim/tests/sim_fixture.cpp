// Test support: environment set-up, command frames and the collecting callback.
#include "sim_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace sim_test {

namespace {

// Carries a test from its set-up to the reading of its trace. SetUp() makes a fresh folder and
// points the library at it through environment variables; a scenario or flash file must be chosen
// before list(), which loads them. After open(), listen() and restart(), send() writes commands,
// and the library's callback reads the replies into a Receiver, whose mutex guards what the test
// thread waits for. A WaitingCall runs a blocking call on its own thread and closes the handle if
// the test leaves it waiting.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr uint8_t kReplyFrame = 0x02;

// Kept outside the fixture because GoogleTest builds a new fixture object for each test.
int started = 0;

// The library reads the environment through the system, so the tests set it there too.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, nullptr);
#else
    unsetenv(name);
#endif
}

// Least significant byte first: 0x4B4C5900 is appended as 00 59 4C 4B.
void append_word(std::vector<uint8_t>& bytes, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

}  // namespace

// std::launch::async makes the call start at once on another thread; a deferred one would not run
// before get(). The future is declared last, so the other members are set before the call starts.
WaitingCall::WaitingCall(FT_HANDLE handle, std::function<Waited()> call,
                         std::function<void()> release)
    : handle_(handle),
      release_(std::move(release)),
      future_(std::async(std::launch::async, std::move(call))) {}

WaitingCall::~WaitingCall() {
    // get() leaves the future invalid, so a call whose result was taken needs no clean-up, nor
    // does one that has ended.
    if (!future_.valid() || ends_within(std::chrono::milliseconds(0))) {
        return;
    }
    ADD_FAILURE() << "a call still waited in the library when its test ended: its handle is "
                     "closed to end it";
    release_();
    if (!ends_within(kPatience)) {
        // Joining the call's thread would hang the test program without a word.
        std::fputs("a call went on waiting after its handle was closed\n", stderr);
        std::abort();
    }
}

bool WaitingCall::waits(uint32_t calls) const {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < give_up) {
        uint32_t waiting = 0;
        // The call's own end is checked before the count, so that other calls waiting on the same
        // handle cannot pass for it.
        if (ends_within(std::chrono::milliseconds(0)) ||
            waiting_calls(handle_, &waiting) != FT_OK) {
            return false;
        }
        if (waiting >= calls) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool WaitingCall::ends_within(std::chrono::milliseconds limit) const {
    return future_.wait_for(limit) == std::future_status::ready;
}

// Blocks until the call ends and can be used once, since it empties the future.
Waited WaitingCall::get() {
    return future_.get();
}

std::vector<uint8_t> read_command(uint32_t address) {
    std::vector<uint8_t> bytes{0x02};
    append_word(bytes, address);
    return bytes;
}

// Nine bytes: write_command(1, 2) gives 01, then 01 00 00 00, then 02 00 00 00.
std::vector<uint8_t> write_command(uint32_t address, uint32_t value) {
    std::vector<uint8_t> bytes{0x01};
    append_word(bytes, address);
    append_word(bytes, value);
    return bytes;
}

std::vector<uint8_t> reply_frame(uint32_t value) {
    std::vector<uint8_t> bytes{kReplyFrame};
    append_word(bytes, value);
    return bytes;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A file that cannot be opened gives an empty vector, not an error. Binary mode keeps Windows from
// translating line ends.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return {text.begin(), text.end()};
}

// The last thread to arrive brings the count to zero and passes its own wait at once. The count is
// not reset, so a StartLine serves one round with exactly the number of threads it was built for.
void StartLine::arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) {
        all_arrived_.notify_all();
    }
    all_arrived_.wait(lock, [this] { return left_ == 0; });
}

Receiver::~Receiver() {
    if (handle != nullptr) {
        clear_notification_callback(handle);
    }
}

// Runs on the library's behalf, with the Receiver passed as context by listen(). Calls that come
// once `closed` is set are counted but still handled.
void Receiver::callback(void* context, int type, void* info) {
    auto* self = static_cast<Receiver*>(context);
    if (self->closed) {
        ++self->calls_after_close;
    }
    self->in_callback = true;
    if (type == E_FT_NOTIFICATION_CALLBACK_TYPE_DATA) {
        self->on_data(*static_cast<FT_NOTIFICATION_CALLBACK_INFO_DATA*>(info));
    }
    // The pause comes while in_callback is still true, so a test can act during a callback.
    if (self->linger.count() > 0) {
        std::this_thread::sleep_for(self->linger);
    }
    self->in_callback = false;
}

// A time-out here is an answer, not a test failure as in wait_for_bytes().
bool Receiver::received_within(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return bytes_.size() >= count; });
}

std::vector<FT_STATUS> Receiver::reads() {
    std::lock_guard lock(mutex_);
    return reads_;
}

// Reads without holding the mutex, so a stalled read does not block the test thread's waits and
// getters. The results become visible together when reading stops. With 8 bytes announced and 5
// transferred, 3 are left and a second read follows, unless one_read_per_call is set.
void Receiver::on_data(const FT_NOTIFICATION_CALLBACK_INFO_DATA& info) {
    std::vector<uint8_t> got;
    std::vector<FT_STATUS> statuses;
    uint32_t left = info.ulRecvNotificationLength;
    while (left > 0) {
        // With 10000 bytes announced and a piece of 8192, full reads ask for 8192 and then 1808.
        std::vector<uint8_t> buffer(std::min(left, piece));
        uint32_t transferred = 0;
        FT_STATUS status =
            ft().FT_ReadPipe(handle, info.ucEndpointNo, buffer.data(),
                             static_cast<uint32_t>(buffer.size()), &transferred, nullptr);
        statuses.push_back(status);
        got.insert(got.end(), buffer.begin(), buffer.begin() + transferred);
        // The minimum keeps the unsigned count from wrapping below zero.
        left -= std::min(left, transferred);
        // A read that brings nothing must end the loop, as `left` would not shrink.
        if (status != FT_OK || transferred == 0 || one_read_per_call) {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), got.begin(), got.end());
    reads_.insert(reads_.end(), statuses.begin(), statuses.end());
    notified_.push_back(info.ulRecvNotificationLength);
    pipes_.push_back(info.ucEndpointNo);
    changed_.notify_all();
}

// On a time-out the test is marked as failed but goes on with fewer bytes than asked for, so
// callers that index the result must check its size.
std::vector<uint8_t> Receiver::wait_for_bytes(size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return bytes_.size() >= count; }))
        << "only " << bytes_.size() << " of " << count << " bytes arrived";
    return bytes_;
}

std::vector<FT_STATUS> Receiver::wait_for_reads(size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return reads_.size() >= count; }));
    return reads_;
}

std::vector<uint8_t> Receiver::bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::vector<uint32_t> Receiver::notified() {
    std::lock_guard lock(mutex_);
    return notified_;
}

std::vector<uint8_t> Receiver::notified_pipes() {
    std::lock_guard lock(mutex_);
    return pipes_;
}

// Counts data notifications, including those whose reads brought no bytes.
size_t Receiver::calls() {
    std::lock_guard lock(mutex_);
    return notified_.size();
}

int SimTest::tests_started() {
    return started;
}

void SimTest::SetUp() {
    ++started;
    ft();
    std::random_device random;
    // Random digits keep test processes that run side by side out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("board_sim_test_" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    // Values inherited from the shell would otherwise reach the library.
    unset_env("BOARD_SIM_SCENARIO");
    unset_env("BOARD_SIM_FLASH");
    set_env("BOARD_SIM_TRACE", path("trace.txt").string());
}

void SimTest::TearDown() {
    if (handle_ != nullptr) {
        close();
    }
    // close_board() takes the handle off the list even when closing fails, which is what ends this
    // loop.
    while (!boards_.empty()) {
        close_board(boards_.back());
    }
    // Cleared before the listing below, so that the reload does not pick up this test's files
    // again.
    unset_env("BOARD_SIM_SCENARIO");
    unset_env("BOARD_SIM_FLASH");
    unset_env("BOARD_SIM_TRACE");
    // Reloading releases this test's files, so that they can be removed.
    uint32_t count = 0;
    ft().FT_CreateDeviceInfoList(&count);
    // With an error code remove_all() does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void SimTest::use_scenario(const std::string& json) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // library can read it.
    std::ofstream(path("scenario.json"), std::ios::binary) << json;
    set_env("BOARD_SIM_SCENARIO", path("scenario.json").string());
}

void SimTest::use_flash_file(const std::string& name) {
    set_env("BOARD_SIM_FLASH", path(name).string());
}

void SimTest::drop_trace() {
    unset_env("BOARD_SIM_TRACE");
}

uint32_t SimTest::list() {
    // The odd starting value shows up if the call succeeds without writing a count.
    uint32_t count = 12345;
    EXPECT_EQ(ft().FT_CreateDeviceInfoList(&count), FT_OK);
    return count;
}

// Keeps one handle only; a second board needs open_board(), or the first handle would be lost to
// TearDown().
FT_HANDLE SimTest::open(const char* serial) {
    EXPECT_EQ(ft().FT_Create(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle_), FT_OK);
    EXPECT_NE(handle_, nullptr);
    return handle_;
}

void SimTest::close() {
    EXPECT_EQ(ft().FT_Close(handle_), FT_OK);
    handle_ = nullptr;
}

FT_HANDLE SimTest::open_board(const char* serial) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(ft().FT_Create(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK)
        << serial;
    EXPECT_NE(handle, nullptr);
    if (handle != nullptr) {
        boards_.push_back(handle);
    }
    return handle;
}

void SimTest::close_board(FT_HANDLE handle) {
    EXPECT_EQ(ft().FT_Close(handle), FT_OK);
    std::erase(boards_, handle);
}

void SimTest::listen(Receiver& receiver) {
    listen(receiver, handle_);
}

void SimTest::listen(Receiver& receiver, FT_HANDLE handle) {
    // Set before registering, because a callback may come at once and reads through this handle.
    receiver.handle = handle;
    ASSERT_EQ(ft().FT_SetNotificationCallback(handle, &Receiver::callback, &receiver), FT_OK);
}

void SimTest::restart(bool into_bootloader) {
    restart(handle_, into_bootloader);
}

// Bit 0 selects the image and bit 1 goes low, then high, with the selection held steady: 1 then 3
// for the bootloader, 0 then 2 for the working image.
void SimTest::restart(FT_HANDLE handle, bool into_bootloader) {
    uint32_t boot_select = into_bootloader ? 1 : 0;
    EXPECT_EQ(ft().FT_EnableGPIO(handle, 3, 3), FT_OK);
    EXPECT_EQ(ft().FT_WriteGPIO(handle, 3, boot_select), FT_OK);
    EXPECT_EQ(ft().FT_WriteGPIO(handle, 3, boot_select | 2), FT_OK);
}

void SimTest::send(const std::vector<uint8_t>& bytes, uint8_t pipe) {
    send(handle_, bytes, pipe);
}

// A pipe may take less than offered: if 1000 of 4096 bytes go, the next call offers 3096. A failed
// assertion leaves this function only, and the test runs on.
void SimTest::send(FT_HANDLE handle, const std::vector<uint8_t>& bytes, uint8_t pipe) {
    std::vector<uint8_t> left = bytes;
    while (!left.empty()) {
        uint32_t transferred = 0;
        ASSERT_EQ(ft().FT_WritePipe(handle, pipe, left.data(), static_cast<uint32_t>(left.size()),
                                    &transferred, nullptr),
                  FT_OK);
        left.erase(left.begin(), left.begin() + transferred);
    }
}

// Needs listen() first. The reply is taken to start right after the bytes already received, so a
// banner still on its way must be waited for before. The frame 02 00 59 4C 4B gives 0x4B4C5900. A
// missing reply fails the test and returns 0.
uint32_t SimTest::read_register(Receiver& receiver, uint32_t address) {
    size_t before = receiver.bytes().size();
    send(receiver.handle, read_command(address));
    std::vector<uint8_t> bytes = receiver.wait_for_bytes(before + 5);
    if (bytes.size() < before + 5 || bytes[before] != kReplyFrame) {
        ADD_FAILURE() << "no reply frame for register " << address;
        return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Widened before the shift, as a high byte moved up 24 bits would not fit an int.
        value |= uint32_t{bytes[before + 1 + i]} << (8 * i);
    }
    return value;
}

WaitingCall SimTest::waiting_write(FT_HANDLE handle, uint8_t pipe, uint32_t length) {
    return start(handle, [=] {
        // The buffer belongs to the call's own thread, so it lives as long as the transfer.
        std::vector<uint8_t> bytes(length, 0xA5);
        Waited waited;
        waited.status = write_waiting(handle, pipe, bytes.data(), length, &waited.transferred);
        return waited;
    });
}

WaitingCall SimTest::waiting_read(FT_HANDLE handle, uint8_t pipe, uint32_t length) {
    return start(handle, [=] {
        std::vector<uint8_t> buffer(length);
        Waited waited;
        waited.status = read_waiting(handle, pipe, buffer.data(), length, &waited.transferred);
        waited.bytes.assign(buffer.begin(), buffer.begin() + waited.transferred);
        return waited;
    });
}

// The release function holds the fixture's pointer, so the WaitingCall must not outlive the test.
WaitingCall SimTest::start(FT_HANDLE handle, std::function<Waited()> call) {
    return WaitingCall(handle, std::move(call), [this, handle] { abandon(handle); });
}

// The handle may be the main one or a further board's, so both records are cleared; otherwise
// TearDown() would close it again.
void SimTest::abandon(FT_HANDLE handle) {
    ft().FT_Close(handle);
    if (handle == handle_) {
        handle_ = nullptr;
    }
    std::erase(boards_, handle);
}

std::vector<std::string> SimTest::tagged_trace() {
    std::ifstream file(path("trace.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        size_t blank = line.find(' ');
        EXPECT_NE(blank, std::string::npos) << line;
        // The first character that is not a digit must be the first blank, so "1200 board reset"
        // passes and becomes "board reset".
        EXPECT_EQ(line.find_first_not_of("0123456789"), blank) << "no time in: " << line;
        lines.push_back(line.substr(blank + 1));
    }
    return lines;
}

std::vector<std::string> SimTest::trace() {
    std::vector<std::string> lines;
    for (const std::string& line : tagged_trace()) {
        std::istringstream words(line);
        std::string kept;
        for (std::string word; words >> word;) {
            // rfind() from position 0 matches at the start of the word only. The remaining words
            // are joined by single blanks.
            if (word.rfind("dev=", 0) != 0 && word.rfind("timeout=", 0) != 0) {
                kept += (kept.empty() ? "" : " ") + word;
            }
        }
        lines.push_back(kept);
    }
    return lines;
}

std::vector<std::string> SimTest::board_events() {
    std::vector<std::string> events;
    for (const std::string& line : trace()) {
        // Drops the lines of library calls and keeps the board's own in their order.
        if (line.rfind("board ", 0) == 0) {
            events.push_back(line);
        }
    }
    return events;
}

}  // namespace sim_test
