// The bytes the board sent on the IN pipes, each readable from its due time on, first in first out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "clock.h"

namespace board_sim {

class InPipe {
public:
    void push(Clock::time_point due, std::vector<uint8_t> bytes);

    // Bytes readable now: those of the leading segments that are due.
    size_t due_bytes(Clock::time_point now) const;

    // When the first segment that is not yet due becomes due.
    std::optional<Clock::time_point> next_due(Clock::time_point now) const;

    // When the oldest queued byte became due, if any is due.
    std::optional<Clock::time_point> oldest_due(Clock::time_point now) const;

    // Copies out up to out.size() due bytes and removes them.
    size_t take(Clock::time_point now, std::span<uint8_t> out);

    // Removes up to `count` due bytes unread.
    size_t drop(Clock::time_point now, size_t count);

    // Removes what is not due yet: replies the board scheduled but had not sent.
    void drop_scheduled(Clock::time_point now);

    void clear();

    // How many times bytes were queued, which tells whether any were since an earlier look.
    uint64_t pushes() const { return pushes_; }

private:
    struct Segment {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
        size_t offset = 0;
    };

    size_t consume(Clock::time_point now, size_t count, uint8_t* out);

    std::deque<Segment> segments_;
    uint64_t pushes_ = 0;
};

class InPipes {
public:
    static bool is_in_pipe(uint8_t pipe) { return pipe == 0x82 || pipe == 0x83; }

    // `pipe` must be an IN pipe.
    InPipe& at(uint8_t pipe);

    struct Due {
        uint8_t pipe = 0;
        size_t bytes = 0;                       // readable now on `pipe`
        std::optional<Clock::time_point> next;  // when to look again if nothing is readable
    };

    // The pipe whose readable data waited longest, or when data next becomes readable.
    Due due(Clock::time_point now) const;

    void clear();

    // How many times bytes were queued on either pipe.
    uint64_t pushes() const { return pipes_[0].pushes() + pipes_[1].pushes(); }

private:
    std::array<InPipe, 2> pipes_;
};

}  // namespace board_sim
