// The figures of one group of board runs: a whole shift, a batch, a host or a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shift_report/shift_record.h"

struct group_figures {
    uint64_t runs = 0;
    uint64_t boards = 0;  // distinct serial numbers
    uint64_t programmed = 0;
    uint64_t failed = 0;
    uint64_t interrupted = 0;
    // Shares of the boards, from 0 to 1; none without a board.
    std::optional<double> first_pass_yield;  // first run programmed at its first attempt
    std::optional<double> final_yield;       // last run programmed
    // Of the programmed runs; none without one.
    std::optional<double> median_seconds;
    std::optional<double> p95_seconds;
    // Programmed runs per hour between the first and the last run's time; none when they span no
    // time.
    std::optional<double> per_hour;
};

// The figures of a group's runs, which come in the order of their time, runs of the same time in
// the order of the logs: a board's first and last run are its first and last in this order.
group_figures figures_of(const std::vector<const shift_record*>& runs);

// The middle one of an odd number of values, the mean of the two in the middle of an even number.
// `values` is sorted and not empty.
double median_of(const std::vector<double>& values);

// The value at rank ceil(percent / 100 * n), counting from 1, of the n sorted values: the smallest
// value that at least `percent` percent of them do not exceed. `values` is not empty.
double nearest_rank(const std::vector<double>& values, unsigned percent);
