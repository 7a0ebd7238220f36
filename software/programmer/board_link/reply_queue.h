// The one way of a reply from the notification thread to the run: the callback pushes reply bytes
// or a failed read, and the run waits for the next reply word with the reply limit and the
// board's stop. It owns the ring, the error flag and the signal that wakes the wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "board_link/link_status.h"
#include "board_link/reply_ring.h"
#include "board_link/reply_signal.h"
#include "board_link/stop.h"

struct reply_queue {
    reply_ring ring;
    // The status of a failed notified read until a waiting read reports it; FT_OK when none.
    std::atomic<FT_STATUS> read_error;
    reply_signal signal;
};

// Allocates the ring and makes the signal; returns the ring's storage, null when either failed.
uint8_t* reply_queue_open(reply_queue& queue);
void reply_queue_close(reply_queue& queue);

// Producer side, on the notification thread.
void reply_queue_push(reply_queue& queue, const uint8_t* bytes, uint64_t n);
void reply_queue_fail(reply_queue& queue, FT_STATUS status);

// Consumer side: drops every reply byte that arrived so far.
void reply_queue_discard(reply_queue& queue);

// How the reply wait tells time and waits: the platform's clock and signal, or a test's.
class reply_wait_clock {
public:
    virtual ~reply_wait_clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Returns once the signal is posted, or after about `longest`.
    virtual void wait(reply_signal& signal, std::chrono::milliseconds longest) = 0;
};

reply_wait_clock& system_reply_clock();

// Waits for the next reply word. Ends ok with `value` set; no_reply once more than
// REPLY_TIMEOUT_MS were spent waiting; read_failed (with its status) when a notified read failed
// meanwhile; stopped once `stop` is requested. On failure `value` is left as it was.
link_status reply_queue_take_word(reply_queue& queue, const stop_token& stop, uint32_t& value,
                                  reply_wait_clock& clock = system_reply_clock());

enum class reply_wait_step { take_reply, time_out, report_error, stop, wait };

// What a read that has waited `waited` for its reply does next. A reply in the ring is taken even
// after a read error or a long wait; the limit is looked at before a flagged error, which is
// cleared (into `error`) only when it is reported, so that an error flagged too late for one read
// is reported by the next read that has to wait.
reply_wait_step next_reply_wait_step(reply_queue& queue, std::chrono::steady_clock::duration waited,
                                     const stop_token& stop, FT_STATUS& error);

// How much of one wait step counts toward the reply limit: the time it lasted, on a monotonic
// clock; but a step that lasted far longer than asked means that the process was suspended (a
// debugger, a closed lid), and counts only as asked.
std::chrono::steady_clock::duration counted_wait(std::chrono::steady_clock::duration asked,
                                                 std::chrono::steady_clock::duration lasted);
