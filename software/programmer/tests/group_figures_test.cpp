// A group's figures: counts, boards by serial number, the yields by each board's first and last
// run, the programmed runs' median and 95th percentile, and the pace per hour.
#include "shift_report/group_figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t HOUR_MS = 3600 * 1000;

shift_record run(const std::string& serial, int64_t time_ms, run_end end, double seconds = 3.5,
                 int64_t attempts = 1) {
    shift_record record;
    record.serial = serial;
    record.time_ms = time_ms;
    record.end = end;
    record.seconds = seconds;
    record.attempts = attempts;
    return record;
}

std::vector<const shift_record*> pointers(const std::vector<shift_record>& records) {
    std::vector<const shift_record*> runs;
    for (const shift_record& r : records) {
        runs.push_back(&r);
    }
    return runs;
}

TEST(GroupFigures, MedianAndNearestRank) {
    const struct {
        std::vector<double> sorted;
        double median;
        double p95;
    } cases[] = {
        {{3.5}, 3.5, 3.5},
        {{3.0, 4.0}, 3.5, 4.0},
        {{1, 2, 3}, 2, 3},
        {{1, 2, 3, 4}, 2.5, 4},
        // 95 % of 20 values is the 19th; of 21 the 20th (19.95 rounded up); of 100 the 95th.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 10.5, 19},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 11, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(median_of(c.sorted), c.median) << c.sorted.size();
        EXPECT_EQ(nearest_rank(c.sorted, 95), c.p95) << c.sorted.size();
    }
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i) {
        hundred.push_back(i);
    }
    EXPECT_EQ(nearest_rank(hundred, 95), 95);
    EXPECT_EQ(nearest_rank(hundred, 100), 100);
    EXPECT_EQ(nearest_rank(hundred, 0), 1) << "the smallest rank is the first";
}

TEST(GroupFigures, CountsRunsAndBoardsAndTheirYields) {
    // In the order of time: A programmed at once; B failed, then programmed; C programmed at its
    // second attempt; D interrupted, then programmed; E programmed, then failed later.
    const std::vector<shift_record> records = {
        run("A", 0, run_end::programmed, 3.0),       run("B", 1000, run_end::failed),
        run("C", 2000, run_end::programmed, 7.0, 2), run("D", 3000, run_end::interrupted),
        run("E", 4000, run_end::programmed, 4.0),    run("B", 5000, run_end::programmed, 5.0),
        run("D", 6000, run_end::programmed, 6.0),    run("E", HOUR_MS / 2, run_end::failed),
    };
    const group_figures figures = figures_of(pointers(records));
    EXPECT_EQ(figures.runs, 8u);
    EXPECT_EQ(figures.boards, 5u);
    EXPECT_EQ(figures.programmed, 5u);
    EXPECT_EQ(figures.failed, 2u);
    EXPECT_EQ(figures.interrupted, 1u);
    EXPECT_EQ(figures.first_pass_yield, 2.0 / 5) << "A and E";
    EXPECT_EQ(figures.final_yield, 4.0 / 5) << "all but E";
    EXPECT_EQ(figures.median_seconds, 5.0);
    EXPECT_EQ(figures.p95_seconds, 7.0);
    EXPECT_EQ(figures.per_hour, 10.0) << "5 programmed runs in half an hour";
}

TEST(GroupFigures, FiguresThatDoNotExistAreNone) {
    const group_figures none = figures_of({});
    EXPECT_EQ(none.runs, 0u);
    EXPECT_EQ(none.boards, 0u);
    EXPECT_EQ(none.first_pass_yield, std::nullopt);
    EXPECT_EQ(none.final_yield, std::nullopt);
    EXPECT_EQ(none.median_seconds, std::nullopt);
    EXPECT_EQ(none.p95_seconds, std::nullopt);
    EXPECT_EQ(none.per_hour, std::nullopt);

    // Failures alone, all of one time: yields of 0, no times of programmed runs, no span.
    const std::vector<shift_record> failed = {run("A", 5000, run_end::failed),
                                              run("B", 5000, run_end::interrupted)};
    const group_figures figures = figures_of(pointers(failed));
    EXPECT_EQ(figures.boards, 2u);
    EXPECT_EQ(figures.first_pass_yield, 0.0);
    EXPECT_EQ(figures.final_yield, 0.0);
    EXPECT_EQ(figures.median_seconds, std::nullopt);
    EXPECT_EQ(figures.p95_seconds, std::nullopt);
    EXPECT_EQ(figures.per_hour, std::nullopt);

    const std::vector<shift_record> one = {run("A", 5000, run_end::programmed)};
    EXPECT_EQ(figures_of(pointers(one)).per_hour, std::nullopt) << "one run spans no time";
    EXPECT_EQ(figures_of(pointers(one)).first_pass_yield, 1.0);
}

}  // namespace
