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
// When set, requested as the board is put into restart, so that the stop comes during the hold.
stop_source* stop_at_hold = nullptr;

FT_STATUS record_levels(FT_HANDLE, uint32_t, uint32_t levels) {
    written->push_back({levels, clock_type::now()});
    if (stop_at_hold != nullptr && levels == 0) {
        stop_at_hold->request_stop();
    }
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
        conn_.handle = &levels_;
    }
    void TearDown() override {
        written = nullptr;
        stop_at_hold = nullptr;
    }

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
    stop_.request_stop();
    EXPECT_EQ(reboot_to_bootloader(conn_).error, link_error::stopped);
    EXPECT_EQ(levels(), (std::vector<uint32_t>{1}));
}

// What the restart did is the record of the lines and the wait's own word on how it ended, not
// how long it took: a loaded machine may stretch any wait, but cannot reorder these.
TEST_F(StoppedRestart, IntoTheWorkingImageReleasesTheBoardAfterAWholeHoldAndWaitsNoLonger) {
    struct Case {
        const char* stop;
        bool before;
        bool during_the_hold;
    };
    const Case cases[] = {
        {"before the restart", true, false},
        {"during the hold", false, true},
        {"none", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        levels_.clear();
        stop_source source;
        board_connection conn{source.get_token()};
        conn.handle = &levels_;
        if (c.before) {
            source.request_stop();
        }
        stop_at_hold = c.during_the_hold ? &source : nullptr;
        const working_image_restart restart = reboot_to_working_image(conn);
        EXPECT_TRUE(restart.status.ok());
        ASSERT_EQ(levels(), (std::vector<uint32_t>{0, 2})) << "held, then released";
        EXPECT_GE(levels_[1].at - levels_[0].at, RESTART_HOLD) << "the hold stays whole";
        EXPECT_EQ(restart.start_cut_short, c.before || c.during_the_hold)
            << "only a stop ends the wait for the image to start";
    }
}

}  // namespace
