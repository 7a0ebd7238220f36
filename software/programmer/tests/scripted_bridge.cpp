// The scripted bridge: plain functions over one script, as the library's calls are plain functions.
#include "scripted_bridge.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::vector<scripted_read> script;
size_t next_read = 0;
std::vector<pipe_call> reads;

FT_STATUS serve_read(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    if (next_read == script.size()) {
        *transferred = 0;
        return FT_IO_ERROR;
    }
    const scripted_read& read = script[next_read++];
    const auto n = std::min<uint32_t>(length, static_cast<uint32_t>(read.bytes.size()));
    std::memcpy(buffer, read.bytes.data(), n);
    *transferred = n;
    return read.status;
}

FT_STATUS overlapped_read(FT_HANDLE, uint8_t pipe, uint8_t* buffer, uint32_t length,
                          uint32_t* transferred, void* overlapped) {
    reads.push_back({pipe, length, overlapped == nullptr});
    return serve_read(buffer, length, transferred);
}

}  // namespace

void install_scripted_bridge(std::vector<scripted_read> scripted) {
    script = std::move(scripted);
    next_read = 0;
    reads.clear();
    d3xx_functions table{};
    table.FT_ReadPipe = overlapped_read;
    d3xx_install(table);
}

const std::vector<pipe_call>& scripted_reads() {
    return reads;
}
