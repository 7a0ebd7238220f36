// The board behind the bridge: reset and boot select on GPIO, the bootloader's registers and
// image programming on its pipes.
#pragma once

#include <cstdint>
#include <span>

#include "clock.h"
#include "commands.h"
#include "device_trace.h"
#include "flash.h"
#include "gpio.h"
#include "in_pipe.h"
#include "programming.h"
#include "scenario.h"

namespace board_sim {

class Board {
public:
    Board(const BoardConfig& config, InPipes& pipes, DeviceTrace& trace, Flash& flash);

    Gpio& gpio() { return gpio_; }
    // Reacts to the lines' levels after every GPIO call.
    void gpio_changed(Clock::time_point now);

    // Bytes the bridge delivered on the command pipe (0x03) and on the data pipe (0x02).
    void commands(std::span<const uint8_t> bytes, Clock::time_point now);
    void data(std::span<const uint8_t> bytes, Clock::time_point now);

private:
    enum class Run { held, working_image, bootloader };

    void hold(Clock::time_point now);
    void start(Clock::time_point now);
    void read(uint32_t address, Clock::time_point now);
    void write(uint32_t address, uint32_t value, Clock::time_point now);
    uint32_t register_value(uint32_t address, Clock::time_point now);
    const BootConfig& boot() const;
    uint8_t next_reply_pipe();

    BoardConfig config_;
    InPipes& pipes_;
    DeviceTrace& trace_;
    Gpio gpio_;
    CommandStream stream_;
    Programming programming_;
    Run run_ = Run::working_image;
    bool reset_line_high_ = true;
    size_t boots_ = 0;
    size_t replies_ = 0;  // since the last start, for replies that alternate between pipes
    size_t reads_ = 0;    // register reads since the last start, answered or not
};

}  // namespace board_sim
