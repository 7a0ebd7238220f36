// One board run as the shift report reads it from a production log: only what the report uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class run_end { programmed, failed, interrupted };

struct shift_record {
    int64_t time_ms = 0;  // the record's "time", in milliseconds since 1970 in UTC
    std::string serial;
    std::string host;
    uint32_t location = 0;
    std::optional<std::string> slot;  // none when the socket had no name
    std::optional<std::string> batch;
    run_end end = run_end::programmed;
    int64_t attempts = 1;
    double seconds = 0;
    std::string failure;  // the first line of a failed run's message
};

// Where a board run took place: the station's host, the location id and the slot name, if any.
struct socket_key {
    std::string host;
    uint32_t location = 0;
    std::optional<std::string> slot;

    bool operator==(const socket_key&) const = default;
};

inline socket_key socket_of(const shift_record& record) {
    return {record.host, record.location, record.slot};
}
