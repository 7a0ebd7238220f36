// The scripted bridge: plain functions over one script, as the library's calls are plain functions.
#include "scripted_bridge.h"

#include <algorithm>
#include <utility>

namespace {

// Shared by all the functions below, since plain function pointers carry no context of their own.
// It lasts from one test to the next until the bridge is installed again.
std::vector<scripted_read> script;
size_t next_read = 0;
std::vector<pipe_call> reads;
std::vector<pipe_call> writes;

FT_STATUS serve_read(uint8_t* buffer, uint32_t length, uint32_t* transferred) {
    // Checked before indexing: with two entries, the third read finds `next_read` at 2 and fails
    // with nothing transferred.
    if (next_read == script.size()) {
        *transferred = 0;
        return FT_IO_ERROR;
    }
    const scripted_read& read = script[next_read++];
    // An entry serves one read only: of 10 bytes asked for with a length of 4, 4 are placed and
    // the other 6 are dropped.
    const auto n = std::min<uint32_t>(length, static_cast<uint32_t>(read.bytes.size()));
    std::copy_n(read.bytes.begin(), n, buffer);
    *transferred = n;
    // Independent of the bytes, so a script can have a read fail and still bring data.
    return read.status;
}

FT_STATUS overlapped_read(FT_HANDLE, uint8_t pipe, uint8_t* buffer, uint32_t length,
                          uint32_t* transferred, void* overlapped) {
    // Recorded before it is served, so a read beyond the script shows up in the list too.
    reads.push_back({pipe, length, -1, overlapped == nullptr});
    return serve_read(buffer, length, transferred);
}

FT_STATUS timed_read(FT_HANDLE, uint8_t pipe, uint8_t* buffer, uint32_t length,
                     uint32_t* transferred, uint32_t timeout_ms) {
    reads.push_back({pipe, length, timeout_ms, true});
    return serve_read(buffer, length, transferred);
}

FT_STATUS overlapped_write(FT_HANDLE, uint8_t pipe, uint8_t*, uint32_t length,
                           uint32_t* transferred, void* overlapped) {
    // Only the call's shape is kept, not the bytes written.
    writes.push_back({pipe, length, -1, overlapped == nullptr});
    *transferred = length;
    return FT_OK;
}

FT_STATUS timed_write(FT_HANDLE, uint8_t pipe, uint8_t*, uint32_t length, uint32_t* transferred,
                      uint32_t timeout_ms) {
    writes.push_back({pipe, length, timeout_ms, true});
    *transferred = length;
    return FT_OK;
}

}  // namespace

void install_scripted_bridge(d3xx_pipe_flavour flavour, std::vector<scripted_read> scripted) {
    script = std::move(scripted);
    // Position and records start afresh with the script, or calls from an earlier test would be
    // counted in this one.
    next_read = 0;
    reads.clear();
    writes.clear();
    // Every entry starts null and one pair is filled in, so the table offers a single flavour.
    d3xx_functions table{};
    if (flavour == d3xx_pipe_flavour::timed) {
        table.FT_ReadPipeTimed = timed_read;
        table.FT_WritePipeTimed = timed_write;
    } else {
        table.FT_ReadPipe = overlapped_read;
        table.FT_WritePipe = overlapped_write;
    }
    d3xx_install(table);
}

// Refers to the live list: later reads show up in it, and the next install empties it.
const std::vector<pipe_call>& scripted_reads() {
    return reads;
}

const std::vector<pipe_call>& scripted_writes() {
    return writes;
}
