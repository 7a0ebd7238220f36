// The lock that programs sharing a file take in turn: exclusive between open files and between
// threads, kept when another descriptor closes, no obstacle to readers, given up after its
// patience or at a stop.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "result_checks.h"
#include "scratch_folder.h"

#ifdef _WIN32
#include "platform/utf16.h"
#endif

namespace {

using std::chrono::milliseconds;

// The file opened as another program opens it, with a descriptor or a handle of its own.
class open_file {
public:
    explicit open_file(const std::string& path) {
#ifdef _WIN32
        file_ = CreateFileW(utf16_of(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file_, INVALID_HANDLE_VALUE) << path;
#else
        file_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(file_, 0) << path;
#endif
    }
    ~open_file() {
#ifdef _WIN32
        CloseHandle(file_);
#else
        close(file_);
#endif
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;

    native_file native() const {
        return file_;
    }

    // Reads the file's first bytes and writes some after them, as a viewer and a writer that
    // take no lock do: true when both worked.
    bool read_and_write() const {
        char first[4] = {};
#ifdef _WIN32
        OVERLAPPED at_start{};
        DWORD got = 0;
        OVERLAPPED at_end{};
        at_end.Offset = MAXDWORD;
        at_end.OffsetHigh = MAXDWORD;
        DWORD wrote = 0;
        return ReadFile(file_, first, sizeof first, &got, &at_start) && got == sizeof first &&
               WriteFile(file_, "more", 4, &wrote, &at_end) && wrote == 4;
#else
        return pread(file_, first, sizeof first, 0) == sizeof first &&
               pwrite(file_, "more", 4, 4) == 4;
#endif
    }

private:
    native_file file_;
};

std::optional<lock_outcome> take(file_lock& lock, const open_file& file, milliseconds patience,
                                 const stop_token& stop = {}) {
    return value_of(lock.take(file.native(), stop, patience));
}

TEST(FileLock, ExcludesEveryOtherOpenFileUntilReleased) {
    const scratch_folder folder;
    folder.write("production.log", "data");
    const open_file first(folder.path("production.log"));
    const open_file second(folder.path("production.log"));
    file_lock held;
    file_lock other;
    ASSERT_EQ(take(held, first, milliseconds(0)), lock_outcome::held);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(take(other, second, milliseconds(100)), lock_outcome::busy);
    EXPECT_GE(std::chrono::steady_clock::now() - before, milliseconds(100))
        << "given up before its patience";
    // Neither a reader nor a writer that takes no lock is kept from the data.
    EXPECT_TRUE(second.read_and_write());
    {
        // Another descriptor of the file, opened and closed by this process, drops nothing.
        const open_file passing(folder.path("production.log"));
    }
    EXPECT_EQ(take(other, second, milliseconds(0)), lock_outcome::busy);

    held.release(first.native());
    EXPECT_EQ(take(other, second, milliseconds(0)), lock_outcome::held);
    other.release(second.native());
}

TEST(FileLock, ThreadsSharingOneFileTakeItInTurn) {
    const scratch_folder folder;
    const open_file file(folder.path("journal"));
    file_lock lock;
    ASSERT_EQ(take(lock, file, milliseconds(0)), lock_outcome::held);

    EXPECT_EQ(take(lock, file, milliseconds(50)), lock_outcome::busy)
        << "while this thread holds it";
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        EXPECT_EQ(take(lock, file, std::chrono::seconds(60)), lock_outcome::held);
        taken = true;
        lock.release(file.native());
    });
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_FALSE(taken) << "taken while another thread held it";
    lock.release(file.native());
    waiter.join();
    EXPECT_TRUE(taken);
}

TEST(FileLock, AStopEndsTheWaitButNotTheFirstTry) {
    const scratch_folder folder;
    const open_file first(folder.path("production.log"));
    const open_file second(folder.path("production.log"));
    file_lock held;
    file_lock waiting;
    stop_source stop;
    ASSERT_EQ(take(held, first, milliseconds(0)), lock_outcome::held);

    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50));
        stop.request_stop();
    });
    // Far longer than the test may take: only the stop can end the wait.
    EXPECT_EQ(take(waiting, second, std::chrono::hours(1), stop.get_token()),
              lock_outcome::stopped);
    stopper.join();

    held.release(first.native());
    // Free, it is taken even though the stop came before.
    EXPECT_EQ(take(waiting, second, std::chrono::hours(1), stop.get_token()), lock_outcome::held);
    waiting.release(second.native());
}

}  // namespace
