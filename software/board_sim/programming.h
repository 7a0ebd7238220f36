// The bootloader's programming of an image: chunking, flow control and the READY/BUSY bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "clock.h"
#include "device_trace.h"
#include "flash.h"
#include "scenario.h"

namespace board_sim {

class Programming {
public:
    static constexpr uint32_t kReady = 0x10;
    static constexpr uint32_t kBusy = 0x01;

    Programming(const BoardConfig& config, DeviceTrace& trace, Flash& flash);

    void set_image_size(uint32_t bytes) { image_size_ = bytes; }
    uint32_t image_size() const { return image_size_; }

    // CONTROL write 2: forget any programming in progress.
    void prepare();
    // CONTROL write 1: expect IMAGE_SIZE bytes of image data.
    void start(Clock::time_point now);
    // CONTROL read.
    uint32_t control(Clock::time_point now);
    // A board restart loses everything but the count of chunks taken.
    void reset();

    // Image data as it arrives on the data pipe.
    void take(std::span<const uint8_t> bytes, Clock::time_point now);

private:
    void complete_chunk(Clock::time_point now);
    void grow_file();

    std::chrono::microseconds programming_time_;
    std::chrono::microseconds finishing_time_;
    std::optional<GrowFile> grow_;
    DeviceTrace& trace_;
    Flash& flash_;

    uint32_t image_size_ = 0;
    bool started_ = false;
    bool finished_ = false;
    uint32_t expected_ = 0;
    uint32_t received_ = 0;
    uint32_t chunk_fill_ = 0;
    uint64_t chunks_ = 0;
    Clock::time_point ready_at_{};
    std::optional<Clock::time_point> done_at_;
};

}  // namespace board_sim
