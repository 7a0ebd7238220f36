// Pipe writes against a bridge that stops draining: one that takes nothing and one whose write
// blocks inside the library until its pipe is aborted. Neither spins, and either ends on the
// board's stop or once the write has taken nothing for the stall limit.
#include "board_link/pipe_writes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "board_link/connection.h"
#include "d3xx/d3xx_table.h"

namespace {

using std::chrono::milliseconds;

// The stalled bridge: its state, shared by its plain functions.
struct stalled_bridge {
    std::mutex mutex;
    std::condition_variable aborted;
    std::condition_variable written;
    bool blocks = false;  // false: a write takes nothing and returns at once
    int writes = 0;
    std::vector<uint8_t> aborts;
};

stalled_bridge* bridge = nullptr;

FT_STATUS stalled_write(FT_HANDLE, uint8_t, uint8_t*, uint32_t, uint32_t* transferred, void*) {
    *transferred = 0;
    std::unique_lock<std::mutex> lock(bridge->mutex);
    ++bridge->writes;
    bridge->written.notify_all();
    if (!bridge->blocks) {
        return FT_OK;
    }
    const size_t before = bridge->aborts.size();
    bridge->aborted.wait(lock, [before] { return bridge->aborts.size() > before; });
    return FT_IO_ERROR;
}

FT_STATUS record_abort(FT_HANDLE, uint8_t pipe) {
    {
        const std::lock_guard<std::mutex> hold(bridge->mutex);
        bridge->aborts.push_back(pipe);
    }
    bridge->aborted.notify_all();
    return FT_OK;
}

FT_STATUS close_nothing(FT_HANDLE) {
    return FT_OK;
}

class StalledPipe : public ::testing::Test {
protected:
    void SetUp() override {
        bridge = &state_;
        d3xx_functions table{};
        table.FT_WritePipe = stalled_write;
        table.FT_AbortPipe = record_abort;
        table.FT_Close = close_nothing;
        d3xx_install(table);
    }
    void TearDown() override {
        // A test that returned early still ends its stopper, which stops the write at the latest.
        join();
        // The watchdog may still be ending an abort: it goes before the bridge it calls.
        conn_.reset();
        bridge = nullptr;
    }

    // A connection to the stalled bridge that gives up after `stall_limit`, stopped by `stop`.
    void connect(milliseconds stall_limit) {
        conn_ = std::make_unique<board_connection>(stop_.get_token());
        conn_->handle = &state_;
        conn_->stall_limit = stall_limit;
        conn_->watchdog =
            std::make_unique<write_watchdog>(conn_->handle, conn_->stop, conn_->stall_limit);
    }

    link_status write_chunk() {
        const uint8_t chunk[16] = {};
        return write_pipe_fully(*conn_, DATA_PIPE, chunk, sizeof chunk);
    }

    // Requests the stop once the write is in the library, so that it is the stop that ends the
    // write and not the check before it, however late a loaded machine runs this thread.
    void stop_once_writing() {
        stopper_ = std::thread([this] {
            {
                std::unique_lock<std::mutex> lock(state_.mutex);
                state_.written.wait_for(lock, std::chrono::seconds(20),
                                        [this] { return state_.writes > 0; });
            }
            stop_.request_stop();
        });
    }

    void join() {
        if (stopper_.joinable()) {
            stopper_.join();
        }
    }

    stalled_bridge state_;
    stop_source stop_;
    std::unique_ptr<board_connection> conn_;
    std::thread stopper_;
};

TEST_F(StalledPipe, AWriteThatTakesNothingGivesUpWithoutSpinning) {
    connect(milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const link_status result = write_chunk();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error, link_error::stalled);
    EXPECT_GE(elapsed, milliseconds(300));
    // Asked again after a pause each time, not at once: a handful of calls, not millions.
    EXPECT_LE(state_.writes, 2 + 300 / 10);
    EXPECT_TRUE(state_.aborts.empty());
}

TEST_F(StalledPipe, AWriteThatTakesNothingEndsOnTheStop) {
    connect(milliseconds(60000));
    stop_once_writing();
    EXPECT_EQ(write_chunk().error, link_error::stopped);
    join();
}

TEST_F(StalledPipe, AWriteBlockedInTheLibraryIsAbortedOnceItStalled) {
    state_.blocks = true;
    connect(milliseconds(300));
    const link_status result = write_chunk();
    EXPECT_EQ(result.error, link_error::stalled);
    EXPECT_EQ(result.status, FT_IO_ERROR);
    ASSERT_FALSE(state_.aborts.empty());
    EXPECT_EQ(state_.aborts.front(), DATA_PIPE);
    EXPECT_EQ(state_.writes, 1);
}

TEST_F(StalledPipe, AWriteBlockedInTheLibraryIsAbortedOnTheStop) {
    state_.blocks = true;
    connect(milliseconds(60000));
    stop_once_writing();
    EXPECT_EQ(write_chunk().error, link_error::stopped);
    join();
    ASSERT_FALSE(state_.aborts.empty());
    EXPECT_EQ(state_.aborts.front(), DATA_PIPE);
}

TEST_F(StalledPipe, AStopBeforeTheWriteMakesNoCall) {
    connect(milliseconds(60000));
    stop_.request_stop();
    EXPECT_EQ(write_chunk().error, link_error::stopped);
    EXPECT_EQ(state_.writes, 0);
}

}  // namespace
