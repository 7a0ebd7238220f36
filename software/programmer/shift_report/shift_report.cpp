// Sorting the records into their groups, each in the order of time, and figuring each group.
#include "shift_report/shift_report.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

using runs = std::vector<const shift_record*>;

// The records in the order of their time; those of one time in the order of the logs.
runs in_time_order(const std::vector<shift_record>& records) {
    runs ordered;
    ordered.reserve(records.size());
    for (const shift_record& record : records) {
        ordered.push_back(&record);
    }
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const shift_record* a, const shift_record* b) { return a->time_ms < b->time_ms; });
    return ordered;
}

// Records grouped by a key.
struct groups {
    std::vector<const shift_record*> firsts;  // each group's first record in the logs
    std::vector<runs> members;                // each group's records in the order of time
};

// The groups of the records that `key` names (none for a record it gives none), in the order
// their keys first appear in the logs.
template <typename key_of>
groups grouped(const std::vector<shift_record>& records, const runs& ordered, key_of key) {
    groups found;
    std::unordered_map<std::string, size_t> index_of;
    std::vector<size_t> group_of(records.size(), SIZE_MAX);
    for (size_t i = 0; i < records.size(); ++i) {
        std::optional<std::string> name = key(records[i]);
        if (!name) {
            continue;
        }
        const auto [at, added] = index_of.try_emplace(std::move(*name), found.firsts.size());
        if (added) {
            found.firsts.push_back(&records[i]);
        }
        group_of[i] = at->second;
    }
    found.members.resize(found.firsts.size());
    for (const shift_record* run : ordered) {
        const size_t group = group_of[static_cast<size_t>(run - records.data())];
        if (group != SIZE_MAX) {
            found.members[group].push_back(run);
        }
    }
    return found;
}

// A socket's three parts as one key that no two sockets share, whatever their texts hold.
std::string socket_name(const shift_record& record) {
    std::string name = std::to_string(record.host.size()) + ':' + record.host + ':' +
                       std::to_string(record.location);
    if (record.slot) {
        name += ':' + *record.slot;
    }
    return name;
}

}  // namespace

shift_report shift_report_of(const std::vector<shift_record>& records, uint64_t skipped) {
    shift_report report;
    report.skipped = skipped;
    const runs ordered = in_time_order(records);
    report.overall = figures_of(ordered);

    const groups batches = grouped(records, ordered, [](const shift_record& r) { return r.batch; });
    for (size_t i = 0; i < batches.firsts.size(); ++i) {
        report.batches.push_back({*batches.firsts[i]->batch, figures_of(batches.members[i])});
    }
    const groups hosts = grouped(
        records, ordered, [](const shift_record& r) { return std::optional<std::string>(r.host); });
    for (size_t i = 0; i < hosts.firsts.size(); ++i) {
        report.hosts.push_back({hosts.firsts[i]->host, figures_of(hosts.members[i])});
    }
    const groups sockets = grouped(records, ordered, [](const shift_record& r) {
        return std::optional<std::string>(socket_name(r));
    });
    for (size_t i = 0; i < sockets.firsts.size(); ++i) {
        report.sockets.push_back({socket_of(*sockets.firsts[i]), figures_of(sockets.members[i])});
    }
    report.failures = top_failures(records, REPORTED_FAILURES);
    return report;
}
