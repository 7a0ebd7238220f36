// The open handles, for the calls made on them: a handle's value names the slot that holds its
// session, so that a call finds it in one step under the lock of that slot alone, which only the
// calls on that handle and its open and close take, never the calls of other boards.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "d3xx/d3xx.h"
#include "sync.h"

namespace board_sim {

struct Session;

class Handles {
public:
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles();

    // Takes a slot that no open handle holds and names it in a handle never given before, made
    // new by `number`, the count of opens so far; put() then stores the handle's session there.
    // Called by one thread at a time, as put() and remove() are.
    FT_HANDLE reserve(uint64_t number);
    void put(FT_HANDLE handle, std::shared_ptr<Session> session);
    // Frees the handle's slot for a later handle; this one is refused from now on.
    void remove(FT_HANDLE handle);

    // The session of an open handle, or null for any other value, from any thread.
    std::shared_ptr<Session> find(FT_HANDLE handle) const;

private:
    // A cache line each, so that the calls of two boards never contend for one.
    struct alignas(64) Slot {
        mutable Mutex mutex;
        FT_HANDLE handle = nullptr;
        std::shared_ptr<Session> session;
    };

    // Chunk k holds the 2^k slots from index 2^k - 1 on, 32 chunks more slots than a process can
    // hold handles open, each with its thread. A chunk, once made, never moves, so that a call
    // finds its slot without a lock while opens make more.
    static constexpr size_t kChunks = 32;

    Slot* at(uint64_t index) const;

    std::array<std::atomic<Slot*>, kChunks> chunks_{};
    uint64_t used_ = 0;           // slots ever taken
    std::vector<uint64_t> free_;  // slots taken and given back
};

}  // namespace board_sim
