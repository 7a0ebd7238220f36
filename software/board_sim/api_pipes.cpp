// The pipe calls: commands and image data out to the board, its replies back in.
#include <algorithm>
#include <span>
#include <string>

#include "exports.h"
#include "sim.h"
#include "text.h"

using board_sim::Admission;
using board_sim::Call;
using board_sim::call_name;
using board_sim::Clock;
using board_sim::hex_byte;
using board_sim::InPipes;
using board_sim::Sim;

namespace {

constexpr uint8_t kDataPipe = 0x02;
constexpr uint8_t kCommandPipe = 0x03;

bool is_out_pipe(uint8_t pipe) {
    return pipe == kDataPipe || pipe == kCommandPipe;
}

bool is_pipe(uint8_t pipe) {
    return is_out_pipe(pipe) || InPipes::is_in_pipe(pipe);
}

std::string transfer_arguments(uint8_t pipe, uint32_t length, uint32_t transferred) {
    return "pipe=" + hex_byte(pipe) + " length=" + std::to_string(length) +
           " transferred=" + std::to_string(transferred);
}

uint32_t allowed(const Admission& admission, uint32_t length) {
    return admission.accept ? std::min(length, *admission.accept) : length;
}

// A failed read loses what it would have delivered: inside the callback the bytes it announced.
void lose_read(Sim& s, uint8_t pipe, uint32_t length) {
    size_t lost = s.notifier.unread_announced(pipe).value_or(length);
    s.pipes.at(pipe).drop(Clock::now(), lost);
    s.notifier.consumed(pipe, lost);
}

// Abort and flush act alike here: an IN pipe forgets what it holds, an OUT pipe has nothing queued.
FT_STATUS clear_pipe(Call call, FT_HANDLE handle, uint8_t pipe) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    Admission admission = s.admit(call, s.is_open(handle), is_pipe(pipe), pipe);
    if (admission.status == FT_OK && InPipes::is_in_pipe(pipe)) {
        s.pipes.at(pipe).clear();
    }
    s.trace.call(call_name(call), "pipe=" + hex_byte(pipe), admission.status);
    return admission.status;
}

}  // namespace

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, void* overlapped) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    if (transferred != nullptr) {
        *transferred = 0;
    }
    bool valid =
        is_out_pipe(pipe) && buffer != nullptr && transferred != nullptr && overlapped == nullptr;
    Admission admission = s.admit(Call::WritePipe, s.is_open(handle), valid, pipe);
    uint32_t taken = admission.status == FT_OK ? allowed(admission, length) : 0;
    std::span<const uint8_t> bytes(buffer, taken);
    std::string arguments = transfer_arguments(pipe, length, taken);
    if (pipe == kCommandPipe) {
        arguments += " data=" + board_sim::hex_bytes(bytes);
    }
    s.trace.call(call_name(Call::WritePipe), arguments, admission.status);
    if (admission.status != FT_OK) {
        return admission.status;
    }
    *transferred = taken;
    if (pipe == kCommandPipe) {
        s.board->commands(bytes, Clock::now());
    } else {
        s.board->data(bytes, Clock::now());
    }
    s.notifier.wake();
    return FT_OK;
}

// Never blocks: hands out what is readable now, which inside a callback is what it announced.
FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                      uint32_t* transferred, void* overlapped) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    if (transferred != nullptr) {
        *transferred = 0;
    }
    bool valid = InPipes::is_in_pipe(pipe) && buffer != nullptr && transferred != nullptr &&
                 overlapped == nullptr;
    Admission admission = s.admit(Call::ReadPipe, s.is_open(handle), valid, pipe);
    uint32_t got = 0;
    if (admission.status == FT_OK) {
        std::span<uint8_t> out(buffer, allowed(admission, length));
        got = static_cast<uint32_t>(s.pipes.at(pipe).take(Clock::now(), out));
        *transferred = got;
        s.notifier.consumed(pipe, got);
    } else if (admission.faulted) {
        lose_read(s, pipe, length);
    }
    s.trace.call(call_name(Call::ReadPipe), transfer_arguments(pipe, length, got),
                 admission.status);
    return admission.status;
}

FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t milliseconds) {
    Sim& s = board_sim::sim();
    auto lock = s.enter();
    Admission admission = s.admit(Call::SetPipeTimeout, s.is_open(handle), is_pipe(pipe), pipe);
    s.trace.call(call_name(Call::SetPipeTimeout),
                 "pipe=" + hex_byte(pipe) + " ms=" + std::to_string(milliseconds),
                 admission.status);
    return admission.status;
}

FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe) {
    return clear_pipe(Call::AbortPipe, handle, pipe);
}

FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe) {
    return clear_pipe(Call::FlushPipe, handle, pipe);
}
