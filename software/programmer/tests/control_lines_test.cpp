// The restarts on a stop: into the bootloader it ends at its next wait; into the working image it
// releases the board after a whole hold and does not wait for the image to start.
#include "board_link/control_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "board_link/protocol.h"
#include "d3xx/d3xx_table.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct level_write {
    uint32_t levels;
    clock_type::time_point at;
};

std::vector<level_write>* written = nullptr;

FT_STATUS record_levels(FT_HANDLE, uint32_t, uint32_t levels) {
    written->push_back({levels, clock_type::now()});
    return FT_OK;
}

FT_STATUS do_nothing(FT_HANDLE, uint8_t) {
    return FT_OK;
}

FT_STATUS close_nothing(FT_HANDLE) {
    return FT_OK;
}

class StoppedRestart : public ::testing::Test {
protected:
    void SetUp() override {
        written = &levels_;
        d3xx_functions table{};
        table.FT_WriteGPIO = record_levels;
        table.FT_AbortPipe = do_nothing;
        table.FT_Close = close_nothing;
        d3xx_install(table);
        stop_.request_stop();
        conn_.handle = &levels_;
    }
    void TearDown() override { written = nullptr; }

    std::vector<uint32_t> levels() const {
        std::vector<uint32_t> all;
        for (const level_write& w : levels_) {
            all.push_back(w.levels);
        }
        return all;
    }

    std::vector<level_write> levels_;
    stop_source stop_;
    board_connection conn_{stop_.get_token()};
};

TEST_F(StoppedRestart, IntoTheBootloaderLeavesTheBoardHeldInRestart) {
    EXPECT_EQ(reboot_to_bootloader(conn_).error, link_error::stopped);
    EXPECT_EQ(levels(), (std::vector<uint32_t>{1}));
}

TEST_F(StoppedRestart, IntoTheWorkingImageReleasesTheBoardAfterAWholeHoldAndWaitsNoLonger) {
    const clock_type::time_point start = clock_type::now();
    EXPECT_TRUE(reboot_to_working_image(conn_).ok());
    const clock_type::duration took = clock_type::now() - start;
    ASSERT_EQ(levels(), (std::vector<uint32_t>{0, 2}));
    EXPECT_GE(levels_[1].at - levels_[0].at, RESTART_HOLD);
    // Without the stop it would take the hold and the whole start besides.
    EXPECT_LT(took, RESTART_HOLD + WORKING_IMAGE_START);
}

}  // namespace
