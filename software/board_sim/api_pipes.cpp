// The pipe calls: commands and image data out to the board, its replies back in.
#include <algorithm>
#include <chrono>
#include <span>
#include <string>

#include "exports.h"
#include "sim.h"
#include "text.h"
#include "transfers.h"

using board_sim::Admission;
using board_sim::Call;
using board_sim::Clock;
using board_sim::HandleCall;
using board_sim::hex_byte;
using board_sim::InPipes;
using board_sim::ReadResult;
using board_sim::ReadWait;
using board_sim::Session;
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

std::string timeout_argument(std::optional<uint32_t> timeout_ms) {
    return timeout_ms ? " timeout=" + std::to_string(*timeout_ms) : "";
}

// The admission may cap how much one transfer moves: with accept at 16, a length of 64 becomes 16
// and a length of 8 stays 8. Without a cap the full length goes through.
uint32_t allowed(const Admission& admission, uint32_t length) {
    return admission.accept ? std::min(length, *admission.accept) : length;
}

// A failed read loses what it would have delivered: inside the callback the bytes it announced.
void lose_read(Session& session, uint8_t pipe, uint32_t length) {
    size_t lost = session.notifier.unread_announced(pipe).value_or(length);
    // The pipe and the notifier are given the same count, so that the announced bytes stay in step
    // with what the pipe still holds.
    session.pipes.at(pipe).drop(Clock::now(), lost);
    session.notifier.consumed(pipe, lost);
}

// Pairs the moment a read stops waiting with the status for a wait that ran out. The call's own
// time-out is looked at first, then the session's blocking mode, then the pipe's time-out. A call
// asking for 500 ms on a pipe set to 200 waits 200, and on a pipe set to 0 it does not wait at
// all.
ReadWait read_wait(const Session& session, uint8_t pipe, std::optional<uint32_t> timeout_ms) {
    using std::chrono::milliseconds;
    Clock::time_point now = Clock::now();
    std::optional<uint32_t> pipe_timeout = session.timeout(pipe);
    if (timeout_ms) {
        // The call's time-out, or the pipe's when shorter; 0 takes only what is there.
        uint32_t wait = pipe_timeout ? std::min(*timeout_ms, *pipe_timeout) : *timeout_ms;
        return {now + milliseconds(wait), FT_TIMEOUT};
    }
    // A non-blocking session gets a deadline of now with FT_OK, so finding too little is no error
    // here. The pipe's time-out plays no part in this case.
    if (!session.config.blocking_reads) {
        return {now, FT_OK};
    }
    // For a blocking read without its own time-out, a pipe time-out of 0 counts as unset and falls
    // through to a wait with no deadline.
    if (pipe_timeout && *pipe_timeout > 0) {
        return {now + milliseconds(*pipe_timeout), FT_TIMEOUT};
    }
    return {std::nullopt, FT_TIMEOUT};
}

// How long a write that a fault blocks may wait: as a read of the same flavour would, except that
// a pipe time-out of 0 stands for none.
std::optional<Clock::time_point> stall_deadline(const Session& session, uint8_t pipe,
                                                std::optional<uint32_t> timeout_ms) {
    using std::chrono::milliseconds;
    std::optional<uint32_t> wait = timeout_ms;
    std::optional<uint32_t> pipe_timeout = session.timeout(pipe);
    // The shorter of the two waits wins: 500 for the call and 200 for the pipe give 200, while 500
    // and 0 give 500. With neither set the stall has no deadline.
    if (pipe_timeout && *pipe_timeout > 0) {
        wait = std::min(wait.value_or(*pipe_timeout), *pipe_timeout);
    }
    if (!wait) {
        return std::nullopt;
    }
    return Clock::now() + milliseconds(*wait);
}

// Abort and flush act alike here: an IN pipe forgets what it holds, an OUT pipe has nothing queued;
// either ends the calls waiting on the pipe.
FT_STATUS clear_pipe(Call call, FT_HANDLE handle, uint8_t pipe) {
    Sim& s = board_sim::sim();
    HandleCall entry = s.on_handle(call, handle, is_pipe(pipe), pipe);
    auto arguments = [&] { return "pipe=" + hex_byte(pipe); };
    // Must return before the session is used, since a refused call may have none.
    if (entry.admission.status != FT_OK) {
        s.record(entry, call, arguments, entry.admission.status);
        return entry.admission.status;
    }
    std::lock_guard lock(entry.session->mutex);
    FT_STATUS status = entry.session->left(Clock::now()) ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    s.record(entry, call, arguments, status);
    if (status == FT_OK) {
        entry.session->abort(pipe);
    }
    return status;
}

}  // namespace

namespace board_sim {

// Both flavours of FT_WritePipe end here; the overlapped one passes no time-out. The call is
// admitted first, then the session is locked, a blocking fault is waited out, the call is traced,
// and only then does the board get the bytes.
FT_STATUS write_pipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                     uint32_t* transferred, bool flavour_valid,
                     std::optional<uint32_t> timeout_ms) {
    Sim& s = sim();
    if (transferred != nullptr) {
        *transferred = 0;
    }
    bool valid = flavour_valid && is_out_pipe(pipe) && buffer != nullptr && transferred != nullptr;
    HandleCall entry = s.on_handle(Call::WritePipe, handle, valid, pipe);
    const Admission& admission = entry.admission;
    // A refused or blocked write takes nothing. A capped one still succeeds: with accept at 100
    // and a length of 512, the board gets the first 100 bytes and the host learns of the rest only
    // from the transferred count.
    uint32_t taken = admission.status == FT_OK && !admission.block ? allowed(admission, length) : 0;
    std::span<const uint8_t> bytes(buffer, taken);
    auto arguments = [&] {
        std::string text = transfer_arguments(pipe, length, taken);
        // Only command bytes are spelled out in the trace; for the data pipe the lengths have to
        // do.
        if (pipe == kCommandPipe) {
            text += " data=" + hex_bytes(bytes);
        }
        return text + timeout_argument(timeout_ms);
    };
    if (admission.status != FT_OK) {
        s.record(entry, Call::WritePipe, arguments, admission.status);
        return admission.status;
    }
    Session& session = *entry.session;
    std::unique_lock lock(session.mutex);
    FT_STATUS status = session.left(Clock::now()) ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    if (status == FT_OK && admission.block) {
        // The stall's outcome becomes the call's status. Since taken is already 0, no bytes reach
        // the board even if the stall ends with FT_OK.
        status = session.stall(lock, pipe, stall_deadline(session, pipe, timeout_ms));
    }
    // Traced under the board's lock, so that the call comes before what the board does with it.
    s.record(entry, Call::WritePipe, arguments, status);
    if (status != FT_OK) {
        return status;
    }
    *transferred = taken;
    session.drive(lock, [&](Board& board) {
        if (pipe == kCommandPipe) {
            board.commands(bytes, Clock::now());
        } else {
            board.data(bytes, Clock::now());
        }
    });
    return FT_OK;
}

// Counterpart of write_pipe for the IN pipes. A read can end in three ways: refused without
// touching the pipe, carried out by the session, or failed by a fault that also costs the host its
// data.
FT_STATUS read_pipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                    uint32_t* transferred, bool flavour_valid, std::optional<uint32_t> timeout_ms) {
    Sim& s = sim();
    if (transferred != nullptr) {
        *transferred = 0;
    }
    bool valid =
        flavour_valid && InPipes::is_in_pipe(pipe) && buffer != nullptr && transferred != nullptr;
    HandleCall entry = s.on_handle(Call::ReadPipe, handle, valid, pipe);
    // Starts out as the admission's refusal with nothing read. The lambda below refers to this
    // variable, so it must be called only once the result is settled.
    ReadResult result{entry.admission.status, 0};
    auto trace_read = [&] {
        s.record(
            entry, Call::ReadPipe,
            [&] {
                return transfer_arguments(pipe, length, static_cast<uint32_t>(result.got)) +
                       timeout_argument(timeout_ms);
            },
            result.status);
    };
    // A faulted call with a session goes on, because its data must still be dropped under the
    // lock. Other refusals leave the pipe as it is.
    if (!entry.session || (entry.admission.status != FT_OK && !entry.admission.faulted)) {
        trace_read();
        return result.status;
    }
    Session& session = *entry.session;
    std::unique_lock lock(session.mutex);
    // Checked before the fault, so a device that has left reports FT_DEVICE_NOT_CONNECTED in place
    // of the fault's status.
    if (session.left(Clock::now())) {
        result.status = FT_DEVICE_NOT_CONNECTED;
    } else if (entry.admission.status == FT_OK) {
        std::span<uint8_t> out(buffer, allowed(entry.admission, length));
        // The count is passed on whatever the status, so a read that times out can still report
        // the bytes it got.
        result = session.read(lock, pipe, out, read_wait(session, pipe, timeout_ms));
        *transferred = static_cast<uint32_t>(result.got);
        session.notifier.consumed(pipe, result.got);
    } else {
        // The status stays the fault's and the transferred count stays 0, so the host sees no
        // trace of the lost bytes.
        lose_read(session, pipe, length);
    }
    // Under the board's lock, so that a read that took bytes comes before the device leaving.
    trace_read();
    return result.status;
}

}  // namespace board_sim

FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t milliseconds) {
    Sim& s = board_sim::sim();
    HandleCall entry = s.on_handle(Call::SetPipeTimeout, handle, is_pipe(pipe), pipe);
    auto arguments = [&] {
        return "pipe=" + hex_byte(pipe) + " ms=" + std::to_string(milliseconds);
    };
    if (entry.admission.status != FT_OK) {
        s.record(entry, Call::SetPipeTimeout, arguments, entry.admission.status);
        return entry.admission.status;
    }
    std::lock_guard lock(entry.session->mutex);
    FT_STATUS status = entry.session->left(Clock::now()) ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    if (status == FT_OK) {
        // Transfers look up the time-out once, as they begin, so a new value does not move a
        // deadline already worked out.
        entry.session->timeouts[pipe] = milliseconds;
    }
    s.record(entry, Call::SetPipeTimeout, arguments, status);
    return status;
}

// Differs from FT_FlushPipe only in the call it names, which is what admission and the trace go
// by.
FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe) {
    return clear_pipe(Call::AbortPipe, handle, pipe);
}

FT_STATUS FT_FlushPipe(FT_HANDLE handle, uint8_t pipe) {
    return clear_pipe(Call::FlushPipe, handle, pipe);
}
