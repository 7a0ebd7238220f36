// Programming state, where a chunk completes at 4096 bytes or at the announced end and each
// completed chunk keeps the board from taking more for the programming time.
#include "programming.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace board_sim {

namespace {

// Models the board's side of programming by comparing the caller's `now` with two deadlines;
// nothing runs in the background. start() sets how many bytes to expect, take() counts them into
// chunks, and complete_chunk() moves `ready_at_` and, after the last byte, sets `done_at_`.
// control() derives both status bits from these. Data that comes too early or beyond the image is
// traced, not refused.
constexpr uint32_t kChunkBytes = 4096;
constexpr uint8_t kGrowByte = 0x5A;

}  // namespace

Programming::Programming(const BoardConfig& config, DeviceTrace& trace, Flash& flash)
    : programming_time_(config.programming_time),
      finishing_time_(config.finishing_time),
      grow_(config.grow_file),
      trace_(trace),
      flash_(flash) {}

void Programming::prepare() {
    started_ = false;
    finished_ = false;
    expected_ = 0;
    received_ = 0;
    chunk_fill_ = 0;
    done_at_.reset();
}

void Programming::start(Clock::time_point now) {
    prepare();
    started_ = true;
    expected_ = image_size_;
    // With nothing to receive no chunk will ever complete, so the end is set here.
    if (expected_ == 0) {
        done_at_ = now + finishing_time_;
    }
}

uint32_t Programming::control(Clock::time_point now) {
    bool busy = started_ && !(done_at_ && now >= *done_at_);
    // The end is noticed only when CONTROL is read, and `finished_` keeps it from being traced
    // again on later reads.
    if (started_ && !busy && !finished_) {
        finished_ = true;
        trace_.event("board finished");
    }
    return (now >= ready_at_ ? kReady : 0) | (busy ? kBusy : 0);
}

void Programming::reset() {
    // prepare() leaves `ready_at_` alone, so a chunk still being programmed delays the next image
    // too; only a reset drops that wait.
    prepare();
    image_size_ = 0;
    ready_at_ = {};
}

void Programming::take(std::span<const uint8_t> bytes, Clock::time_point now) {
    size_t violation = 0;
    size_t overrun = 0;
    size_t offset = 0;
    while (offset < bytes.size()) {
        size_t left = bytes.size() - offset;
        // Checked anew for each step: of 5000 expected bytes arriving at once on a ready board,
        // 4096 complete a chunk and the other 904 count as a violation, if the programming time is
        // not zero.
        bool ready = now >= ready_at_;
        // Also true before start(), when 0 bytes are expected. It keeps the subtraction below from
        // wrapping.
        if (received_ >= expected_) {
            overrun = left;
            violation += ready ? 0 : left;
            break;
        }
        auto step = static_cast<uint32_t>(
            std::min<size_t>({left, kChunkBytes - chunk_fill_, expected_ - received_}));
        violation += ready ? 0 : step;
        chunk_fill_ += step;
        received_ += step;
        offset += step;
        if (chunk_fill_ == kChunkBytes || received_ == expected_) {
            complete_chunk(now);
        }
    }
    if (violation > 0) {
        trace_.event("board violation bytes=" + std::to_string(violation));
    }
    if (overrun > 0) {
        trace_.event("board overrun bytes=" + std::to_string(overrun));
    }
    flash_.append(bytes);
}

void Programming::complete_chunk(Clock::time_point now) {
    trace_.event([&] {
        return "board chunk bytes=" + std::to_string(chunk_fill_) +
               " received=" + std::to_string(received_) +
               " ready_after_us=" + std::to_string(programming_time_.count());
    });
    chunk_fill_ = 0;
    ++chunks_;
    // Counted from this chunk's arrival, so one taken too early restarts the wait.
    ready_at_ = now + programming_time_;
    if (received_ == expected_) {
        // The last chunk is programmed once its programming time is over; finishing follows.
        done_at_ = ready_at_ + finishing_time_;
    }
    // `chunks_` is never set back, so the file grows at most once per object.
    if (grow_ && chunks_ == grow_->after_chunks) {
        grow_file();
    }
}

void Programming::grow_file() {
    std::FILE* file = std::fopen(grow_->path.c_str(), "ab");
    if (file == nullptr) {
        trace_.error("cannot grow " + grow_->path);
        return;
    }
    std::vector<uint8_t> bytes(grow_->bytes, kGrowByte);
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    trace_.event("board grow bytes=" + std::to_string(written));
}

}  // namespace board_sim
