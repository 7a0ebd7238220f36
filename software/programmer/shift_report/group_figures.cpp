// Counting a group's runs and boards, its yields, its programmed runs' times and its pace.
#include "shift_report/group_figures.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace {

// Turns one group's runs into counts, yields, times and pace. The runs are counted by how they
// ended, then grouped by serial number for the yields, and the programmed ones are sorted by
// duration for the median and the 95th percentile. The yields and the pace depend on the runs
// coming in time order. A figure that has nothing to be worked out from is left without a value.
constexpr double MS_PER_HOUR = 3600.0 * 1000.0;

struct board_runs {
    const shift_record* first = nullptr;
    const shift_record* last = nullptr;
};

void count_yields(const std::vector<const shift_record*>& runs, group_figures& figures) {
    // The keys are views of the records' own serials, so the records must stay in place while the
    // map is used.
    std::unordered_map<std::string_view, board_runs> boards;
    boards.reserve(runs.size());
    for (const shift_record* run : runs) {
        board_runs& board = boards[run->serial];
        if (board.first == nullptr) {
            board.first = run;
        }
        // Overwritten by each later run, so it ends on the board's last; a board with one run has
        // the same record as first and last.
        board.last = run;
    }
    figures.boards = boards.size();
    if (boards.empty()) {
        return;
    }
    uint64_t first_pass = 0;
    uint64_t programmed_last = 0;
    for (const auto& [serial, board] : boards) {
        // If board A fails and is then programmed, and board B is programmed at its first attempt,
        // the first-pass yield is 1/2 and the final yield 2/2.
        first_pass += board.first->end == run_end::programmed && board.first->attempts == 1;
        programmed_last += board.last->end == run_end::programmed;
    }
    const auto count = static_cast<double>(boards.size());
    figures.first_pass_yield = static_cast<double>(first_pass) / count;
    figures.final_yield = static_cast<double>(programmed_last) / count;
}

void count_seconds(const std::vector<const shift_record*>& runs, group_figures& figures) {
    std::vector<double> seconds;
    for (const shift_record* run : runs) {
        if (run->end == run_end::programmed) {
            seconds.push_back(run->seconds);
        }
    }
    if (seconds.empty()) {
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    figures.median_seconds = median_of(seconds);
    figures.p95_seconds = nearest_rank(seconds, 95);
}

}  // namespace

double median_of(const std::vector<double>& values) {
    // For 2, 3, 5, 8 the middle is 2 and the result (3 + 5) / 2 = 4. An empty list would index out
    // of range.
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double nearest_rank(const std::vector<double>& values, unsigned percent) {
    // Adding 99 rounds the division up: 95 percent of 10 values gives 1049 / 100 = 10, the tenth
    // value. A percent of 0 gives rank 0, which is raised to 1.
    const size_t rank = (percent * values.size() + 99) / 100;
    return values[std::max<size_t>(rank, 1) - 1];
}

group_figures figures_of(const std::vector<const shift_record*>& runs) {
    group_figures figures;
    figures.runs = runs.size();
    for (const shift_record* run : runs) {
        figures.programmed += run->end == run_end::programmed;
        figures.failed += run->end == run_end::failed;
        figures.interrupted += run->end == run_end::interrupted;
    }
    count_yields(runs, figures);
    count_seconds(runs, figures);
    // The span must be positive, as it is the divisor and an unsigned or reversed difference would
    // mean nothing. With 30 boards programmed over 1800000 ms, half an hour, the pace is 60.
    if (!runs.empty() && runs.back()->time_ms > runs.front()->time_ms) {
        const auto span_ms = static_cast<double>(runs.back()->time_ms - runs.front()->time_ms);
        figures.per_hour = static_cast<double>(figures.programmed) / (span_ms / MS_PER_HOUR);
    }
    return figures;
}
