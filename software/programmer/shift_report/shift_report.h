// The shift report: the figures of every run together, per batch, per host and per socket, and
// the most frequent failures, from the records of one or several logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shift_report/group_figures.h"
#include "shift_report/shift_record.h"
#include "shift_report/top_failures.h"

inline constexpr size_t REPORTED_FAILURES = 5;

struct batch_figures {
    std::string batch;
    group_figures figures;
};

struct host_figures {
    std::string host;
    group_figures figures;
};

struct socket_figures {
    socket_key socket;
    group_figures figures;
};

struct shift_report {
    group_figures overall;
    std::vector<batch_figures> batches;  // runs without a batch are in none
    std::vector<host_figures> hosts;
    std::vector<socket_figures> sockets;
    std::vector<failure_count> failures;
    uint64_t skipped = 0;  // lines of the logs that held no record
};

// The report of `records`, in the order the logs hold them: each list in the order its groups
// first appear there, each group's figures from its own runs ordered by their time.
shift_report shift_report_of(const std::vector<shift_record>& records, uint64_t skipped);
