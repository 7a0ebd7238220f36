// The boards chosen when a run starts, fed to the engine at once.
#include "runs/several_boards.h"

#include <functional>
#include <utility>

std::vector<board_outcome> run_boards(const std::vector<board_label>& boards, board_set set,
                                      const board_program& program, run_report& report,
                                      std::vector<std::optional<id_reservation>> ids) {
    std::vector<board_outcome> outcomes(boards.size());
    const std::function<void()> settle = set.settle;
    board_runs runs(std::move(set), program, report);
    ids.resize(boards.size());
    for (size_t i = 0; i < boards.size(); ++i) {
        runs.start(boards[i], std::move(ids[i]));
    }
    // The counters number the boards in the order they arrived: the list's.
    while (runs.running() > 0) {
        for (board_runs::ended& e : runs.wait()) {
            outcomes[e.counter - 1] = std::move(e.outcome);
        }
    }
    if (settle) {
        settle();
    }
    report.finished(runs.counts());
    return outcomes;
}

int overall_status(const std::vector<board_outcome>& outcomes) {
    for (const board_outcome& outcome : outcomes) {
        if (!programmed(outcome)) {
            return outcome.status;
        }
    }
    return 0;
}
