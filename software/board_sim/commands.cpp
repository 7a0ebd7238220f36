// Command framing: read = 0x02 + address, write = 0x01 + address + value, all LSB first.
#include "commands.h"

namespace board_sim {

namespace {

constexpr uint8_t kWrite = 0x01;
constexpr uint8_t kRead = 0x02;
constexpr size_t kReadLength = 5;
constexpr size_t kWriteLength = 9;

// Bytes 78 56 34 12 give 0x12345678. The caller must make sure that four bytes follow the offset.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
        word |= uint32_t{bytes[offset + i]} << (8 * i);
    }
    return word;
}

}  // namespace

// Fed 02 00 00 and then 00 F0, the first call returns nothing and the second a read of 0xF0000000.
std::vector<Command> CommandStream::feed(std::span<const uint8_t> bytes) {
    std::vector<Command> commands;
    for (uint8_t byte : bytes) {
        // Only the first byte of a frame is checked; later ones may hold any value. Each stray
        // byte is reported by itself, until one that can begin a frame arrives.
        if (partial_.empty() && byte != kRead && byte != kWrite) {
            commands.push_back({Command::Kind::bad, 0, 0, byte});
            continue;
        }
        partial_.push_back(byte);
        if (partial_[0] == kRead && partial_.size() == kReadLength) {
            commands.push_back({Command::Kind::read, word_at(partial_, 1), 0, 0});
            partial_.clear();
        } else if (partial_[0] == kWrite && partial_.size() == kWriteLength) {
            commands.push_back(
                {Command::Kind::write, word_at(partial_, 1), word_at(partial_, 5), 0});
            partial_.clear();
        }
    }
    return commands;
}

}  // namespace board_sim
