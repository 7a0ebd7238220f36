// Splits the byte stream on the command pipe into frames, however the host's writes cut it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace board_sim {

struct Command {
    enum class Kind { read, write, bad };
    Kind kind = Kind::bad;
    uint32_t address = 0;
    uint32_t value = 0;
    uint8_t byte = 0;  // the dropped first byte of a bad command
};

class CommandStream {
public:
    // Every command the bytes complete, in order; a partial frame waits for the next call.
    std::vector<Command> feed(std::span<const uint8_t> bytes);

    // Forgets a partial frame, as a board restart does.
    void clear() { partial_.clear(); }

private:
    std::vector<uint8_t> partial_;
};

}  // namespace board_sim
