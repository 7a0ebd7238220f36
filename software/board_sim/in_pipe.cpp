// Queueing and handing out the board's replies.
#include "in_pipe.h"

#include <algorithm>
#include <cstring>

namespace board_sim {

// Queues replies as segments with a due time and hands out bytes from the front only. take() and
// drop() share consume(), which removes a segment once it is used up, so a queued segment has at
// least one unread byte. InPipes compares its two pipes to pick the one to announce. Nothing here
// locks, so callers must serialise access.
void InPipe::push(Clock::time_point due, std::vector<uint8_t> bytes) {
    if (!bytes.empty()) {
        segments_.push_back({due, std::move(bytes)});
        ++pushes_;
    }
}

size_t InPipe::due_bytes(Clock::time_point now) const {
    size_t total = 0;
    for (const Segment& segment : segments_) {
        if (segment.due > now) {
            // Stops at the first segment not yet due, as it holds back those behind it. With due
            // times 5, 12 and 9 at time 10, only the first counts, and next_due() gives 12.
            break;
        }
        total += segment.bytes.size() - segment.offset;
    }
    return total;
}

std::optional<Clock::time_point> InPipe::next_due(Clock::time_point now) const {
    for (const Segment& segment : segments_) {
        if (segment.due > now) {
            return segment.due;
        }
    }
    return std::nullopt;
}

std::optional<Clock::time_point> InPipe::oldest_due(Clock::time_point now) const {
    if (segments_.empty() || segments_.front().due > now) {
        return std::nullopt;
    }
    return segments_.front().due;
}

size_t InPipe::take(Clock::time_point now, std::span<uint8_t> out) {
    return consume(now, out.size(), out.data());
}

size_t InPipe::drop(Clock::time_point now, size_t count) {
    return consume(now, count, nullptr);
}

void InPipe::drop_scheduled(Clock::time_point now) {
    std::erase_if(segments_, [now](const Segment& segment) { return segment.due > now; });
}

void InPipe::clear() {
    // The push count stays, so it never runs backwards for someone comparing it with an earlier
    // look.
    segments_.clear();
}

size_t InPipe::consume(Clock::time_point now, size_t count, uint8_t* out) {
    size_t done = 0;
    while (done < count && !segments_.empty() && segments_.front().due <= now) {
        Segment& segment = segments_.front();
        // A request for 6 bytes from segments of 4 and 5 takes 4, then 2, leaving the second at
        // offset 2.
        size_t step = std::min(count - done, segment.bytes.size() - segment.offset);
        if (out != nullptr) {
            std::memcpy(out + done, segment.bytes.data() + segment.offset, step);
        }
        segment.offset += step;
        done += step;
        if (segment.offset == segment.bytes.size()) {
            segments_.pop_front();
        }
    }
    return done;
}

InPipe& InPipes::at(uint8_t pipe) {
    // Any value other than 0x82 lands on the second pipe, hence the precondition.
    return pipes_[pipe == 0x82 ? 0 : 1];
}

InPipes::Due InPipes::due(Clock::time_point now) const {
    Due result;
    std::optional<Clock::time_point> oldest;
    for (size_t i = 0; i < pipes_.size(); ++i) {
        auto since = pipes_[i].oldest_due(now);
        // The strict comparison lets 0x82 win when both pipes have waited equally long.
        if (since && (!oldest || *since < *oldest)) {
            oldest = since;
            result.pipe = static_cast<uint8_t>(0x82 + i);
            result.bytes = pipes_[i].due_bytes(now);
        }
        auto next = pipes_[i].next_due(now);
        if (next && (!result.next || *next < *result.next)) {
            result.next = next;
        }
    }
    return result;
}

void InPipes::clear() {
    for (InPipe& pipe : pipes_) {
        pipe.clear();
    }
}

}  // namespace board_sim
