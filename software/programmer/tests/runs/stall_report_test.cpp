// A long wait for the board's bit, as the run tells it: the seconds once they are worth showing,
// one warning a wait, and the end of the wait.
#include "runs/stall_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class told_events : public board_events {
public:
    void waiting(uint32_t s) override { told.push_back("waiting " + std::to_string(s)); }
    void stalled(uint32_t s) override { told.push_back("stalled " + std::to_string(s)); }

    std::vector<std::string> told;
};

using lines = std::vector<std::string>;

TEST(StallReport, TellsEachSecondFromTheTenthAndWarnsOnceAtTheSixtieth) {
    told_events events;
    stall_report report(events);
    for (const auto waited : {milliseconds(0), milliseconds(5), milliseconds(9999)}) {
        report.waited(waited);
    }
    EXPECT_EQ(events.told, lines{}) << "a short wait is not shown";
    report.waited(seconds(10));
    report.waited(milliseconds(10500));
    report.waited(milliseconds(10999));
    report.waited(milliseconds(11001));
    EXPECT_EQ(events.told, (lines{"waiting 10", "waiting 11"}));
    events.told.clear();
    // Polls that came late skip a second: the next one says where the wait is.
    report.waited(milliseconds(59990));
    report.waited(seconds(60));
    report.waited(milliseconds(60400));
    report.waited(seconds(61));
    report.waited(seconds(125));
    EXPECT_EQ(events.told,
              (lines{"waiting 59", "waiting 60", "stalled 60", "waiting 61", "waiting 125"}));
    events.told.clear();
    report.ended();
    report.ended();
    EXPECT_EQ(events.told, lines{"waiting 0"}) << "the row shows its step again";
}

TEST(StallReport, AWaitThatWasNeverShownEndsUntold) {
    told_events events;
    stall_report report(events);
    report.waited(seconds(9));
    report.ended();
    EXPECT_EQ(events.told, lines{});
}

}  // namespace
