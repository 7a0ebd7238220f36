// The board's reactions to its reset line and to what arrives on its pipes.
#include "board.h"

#include <algorithm>
#include <string>

#include "text.h"

namespace board_sim {

namespace {

constexpr size_t kBootSelectLine = 0;
constexpr size_t kResetLine = 1;
constexpr uint8_t kReplyFrame = 0x02;

constexpr uint32_t kRegImageSize = 0x00000000;
constexpr uint32_t kRegControl = 0x00000001;
constexpr uint32_t kRegId = 0xF0000000;
constexpr uint32_t kRegMode = 0xF0000001;
constexpr uint32_t kRegVersion = 0xF0000004;

// Values for kRegControl; a write of any other value there is traced and has no further effect.
constexpr uint32_t kControlStart = 1;
constexpr uint32_t kControlPrepare = 2;

}  // namespace

// The config is copied, but the pipes and the trace are held by reference and must outlive the
// board.
Board::Board(const BoardConfig& config, InPipes& pipes, DeviceTrace& trace, Flash& flash)
    : config_(config), pipes_(pipes), trace_(trace), programming_(config, trace, flash) {}

// Acts on edges of the reset line, not on its level: falling holds the board, rising starts it.
// The line is taken as high at first, so calls that leave it high do nothing, and a change of boot
// select alone waits for the next rising edge.
void Board::gpio_changed(Clock::time_point now) {
    bool high = gpio_.high(kResetLine);
    if (high == reset_line_high_) {
        return;
    }
    reset_line_high_ = high;
    if (high) {
        start(now);
    } else {
        hold(now);
    }
}

void Board::hold(Clock::time_point now) {
    trace_.event("board reset");
    run_ = Run::held;
    // Replies are queued ahead of time by the reply latency, and may be on either IN pipe, so both
    // are cleared of what was still to come.
    for (uint8_t pipe : {uint8_t{0x82}, uint8_t{0x83}}) {
        pipes_.at(pipe).drop_scheduled(now);
    }
    // Otherwise half a command from before the reset would swallow the first bytes sent after it.
    stream_.clear();
    programming_.reset();
}

void Board::start(Clock::time_point now) {
    // Boot select is sampled only here. A start of the working image leaves boots_ alone, so it
    // uses up no entry of the boot list.
    if (!gpio_.high(kBootSelectLine)) {
        run_ = Run::working_image;
        trace_.event("board start working_image");
        return;
    }
    run_ = Run::bootloader;
    // Must come before boot() is asked for the banner, since boot() picks its entry by this count.
    ++boots_;
    replies_ = 0;
    reads_ = 0;
    trace_.event("board start bootloader boot=" + std::to_string(boots_));
    pipes_.at(config_.reply_pipe).push(now, boot().banner);
}

void Board::commands(std::span<const uint8_t> bytes, Clock::time_point now) {
    // Bytes that arrive outside the bootloader never reach the stream, so they cannot leave a
    // partial frame behind.
    if (run_ != Run::bootloader) {
        return;
    }
    for (const Command& command : stream_.feed(bytes)) {
        switch (command.kind) {
            case Command::Kind::read:
                read(command.address, now);
                break;
            case Command::Kind::write:
                write(command.address, command.value, now);
                break;
            case Command::Kind::bad:
                trace_.event("board bad_command byte=" + hex_byte(command.byte));
                break;
        }
    }
}

void Board::data(std::span<const uint8_t> bytes, Clock::time_point now) {
    if (run_ != Run::bootloader) {
        trace_.event("board data_ignored bytes=" + std::to_string(bytes.size()));
        return;
    }
    programming_.take(bytes, now);
}

void Board::read(uint32_t address, Clock::time_point now) {
    const BootConfig& config = boot();
    // With answered_reads at 3, the reads that find reads_ at 0, 1 and 2 are answered and the
    // fourth is not. A silent read is still counted, but it is not traced and does not advance the
    // alternation of pipes.
    const bool silent =
        !config.answers || (config.answered_reads && reads_ >= *config.answered_reads);
    ++reads_;
    if (silent) {
        return;
    }
    uint32_t value = register_value(address, now);
    trace_.event(
        [&] { return "board read reg=" + hex_word(address) + " value=" + hex_word(value); });
    std::vector<uint8_t> reply;
    // The 5 bytes after the prefixes are the frame byte and the value, LSB first: 0x12345678 goes
    // out as 02 78 56 34 12.
    reply.reserve(config_.reply_prefix.size() * config_.reply_prefix_repeat + 5);
    for (uint32_t i = 0; i < config_.reply_prefix_repeat; ++i) {
        reply.insert(reply.end(), config_.reply_prefix.begin(), config_.reply_prefix.end());
    }
    reply.push_back(kReplyFrame);
    for (int shift = 0; shift < 32; shift += 8) {
        reply.push_back(static_cast<uint8_t>(value >> shift));
    }
    pipes_.at(next_reply_pipe()).push(now + config_.reply_latency, std::move(reply));
}

void Board::write(uint32_t address, uint32_t value, Clock::time_point now) {
    trace_.event(
        [&] { return "board write reg=" + hex_word(address) + " value=" + hex_word(value); });
    if (address == kRegImageSize) {
        programming_.set_image_size(value);
    } else if (address == kRegControl && value == kControlPrepare) {
        programming_.prepare();
    } else if (address == kRegControl && value == kControlStart) {
        programming_.start(now);
    }
}

uint32_t Board::register_value(uint32_t address, Clock::time_point now) {
    switch (address) {
        case kRegImageSize:
            return programming_.image_size();
        case kRegControl:
            return programming_.control(now);
        case kRegId:
            return boot().id;
        case kRegMode:
            return boot().mode;
        case kRegVersion:
            return boot().version;
        // An unknown register reads as 0 and is still answered.
        default:
            return 0;
    }
}

uint8_t Board::next_reply_pipe() {
    if (!config_.alternate_replies) {
        return config_.reply_pipe;
    }
    // The first reply after a start goes to 0x82, the second to 0x83, and so on. The banner goes
    // to the configured reply pipe and is not counted.
    return replies_++ % 2 == 0 ? uint8_t{0x82} : uint8_t{0x83};
}

const BootConfig& Board::boot() const {
    // Counted from 1; the last entry stands for every later boot.
    size_t index = std::min(std::max<size_t>(boots_, 1), config_.boots.size()) - 1;
    return config_.boots[index];
}

}  // namespace board_sim
