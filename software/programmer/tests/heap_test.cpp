// Memory that a station's boards' threads freed goes back to the system when it asks, however
// many threads held memory at once and whatever is still in use between the freed blocks.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <thread>
#include <vector>

namespace {

long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int THREADS = 32;
constexpr size_t BLOCKS = 512;
constexpr size_t BLOCK_BYTES = 256;

// Each thread allocates its blocks while the others hold theirs, then frees all but its first,
// which stays in use below the rest as a board's record does.
void hold_and_free(std::latch& all_hold, std::latch& free_now, void*& kept) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < BLOCKS; ++i) {
        blocks.push_back(std::malloc(BLOCK_BYTES));
        std::memset(blocks.back(), 1, BLOCK_BYTES);
    }
    all_hold.count_down();
    free_now.wait();
    kept = blocks.front();
    for (size_t i = 1; i < blocks.size(); ++i) {
        std::free(blocks[i]);
    }
}

TEST(Heap, WhatThreadsFreedGoesBackWhenAsked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
    share_one_heap();
    const long before = resident_kb();
    std::latch all_hold(THREADS);
    std::latch free_now(1);
    std::vector<void*> kept(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back(hold_and_free, std::ref(all_hold), std::ref(free_now),
                             std::ref(kept[static_cast<size_t>(t)]));
    }
    all_hold.wait();
    const long held = resident_kb() - before;
    free_now.count_down();
    for (std::thread& thread : threads) {
        thread.join();
    }
    give_back_free_memory();
    const long left = resident_kb() - before;
    for (void* block : kept) {
        std::free(block);
    }
    EXPECT_GT(held, static_cast<long>(THREADS * BLOCKS * BLOCK_BYTES / 1024));
    EXPECT_LT(left, held / 4) << held << " kB held, " << left << " kB left";
}

}  // namespace
