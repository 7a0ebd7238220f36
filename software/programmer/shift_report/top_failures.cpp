// Counting the failed runs by the first line of their message, and each message by socket.
#include "shift_report/top_failures.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

// Tallies failed runs in one pass, where a hash index leads from a message to its place in the
// result, then sorts and cuts the list. The index's keys are views into `records`, not into
// `failures`, whose strings can move as that vector grows.
std::vector<failure_count> top_failures(const std::vector<shift_record>& records, size_t most) {
    std::vector<failure_count> failures;
    std::unordered_map<std::string_view, size_t> index_of;
    for (const shift_record& record : records) {
        if (record.end != run_end::failed) {
            continue;
        }
        const auto [at, added] = index_of.try_emplace(record.failure, failures.size());
        if (added) {
            // Starts at 0 because the increment below also counts this first run.
            failures.push_back({record.failure, 0, {}});
        }
        failure_count& failure = failures[at->second];
        ++failure.count;
        const socket_key socket = socket_of(record);
        const auto place = std::find_if(failure.sockets.begin(), failure.sockets.end(),
                                        [&](const socket_count& s) { return s.socket == socket; });
        if (place == failure.sockets.end()) {
            failure.sockets.push_back({socket, 1});
        } else {
            ++place->count;
        }
    }
    // Stability keeps messages of equal count in order of first appearance.
    std::stable_sort(
        failures.begin(), failures.end(),
        [](const failure_count& a, const failure_count& b) { return a.count > b.count; });
    // The min lets the list only shrink, never gain blank entries.
    failures.resize(std::min(failures.size(), most));
    return failures;
}
