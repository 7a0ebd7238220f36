// Handle values and the slots they name: the low 32 bits are the slot, the bits above the count of
// opens, so that a handle whose slot a later open took is told apart and refused.
#include "handles.h"

#include <bit>
#include <utility>

namespace board_sim {

namespace {

// Maps handle values to sessions through chunks of slots that double in size. An open calls
// reserve() and then put(), a close calls remove(), and find() may run beside them from any
// thread. The slot's lock guards its contents, while the free list and the slot count rely on
// opens and closes not overlapping.
static_assert(sizeof(uintptr_t) == 8, "a handle carries its slot and its open");

constexpr unsigned kSlotBits = 32;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;

uint64_t slot_of(FT_HANDLE handle) {
    return reinterpret_cast<uintptr_t>(handle) & kSlotMask;
}

}  // namespace

Handles::~Handles() {
    for (std::atomic<Slot*>& chunk : chunks_) {
        delete[] chunk.load();
    }
}

FT_HANDLE Handles::reserve(uint64_t number) {
    uint64_t index = used_;
    if (free_.empty()) {
        size_t chunk = std::bit_width(index + 1) - 1;
        if (chunks_[chunk].load(std::memory_order_relaxed) == nullptr) {
            // The release store pairs with the acquire load in at(), so a thread that sees the
            // chunk also sees its slots constructed.
            chunks_[chunk].store(new Slot[size_t{1} << chunk], std::memory_order_release);
        }
        ++used_;
    } else {
        index = free_.back();
        free_.pop_back();
    }
    // Open 3 on slot 5 gives 0x300000005.
    return reinterpret_cast<FT_HANDLE>(static_cast<uintptr_t>(number << kSlotBits | index));
}

void Handles::put(FT_HANDLE handle, std::shared_ptr<Session> session) {
    Slot& slot = *at(slot_of(handle));
    std::lock_guard lock(slot.mutex);
    slot.handle = handle;
    slot.session = std::move(session);
}

void Handles::remove(FT_HANDLE handle) {
    Slot& slot = *at(slot_of(handle));
    {
        std::lock_guard lock(slot.mutex);
        slot.handle = nullptr;
        slot.session.reset();
    }
    free_.push_back(slot_of(handle));
}

std::shared_ptr<Session> Handles::find(FT_HANDLE handle) const {
    const Slot* slot = handle == nullptr ? nullptr : at(slot_of(handle));
    if (slot == nullptr) {
        return nullptr;
    }
    std::lock_guard lock(slot->mutex);
    // Compares the whole value, so an old handle to a reused slot fails. The returned shared
    // pointer keeps the session alive even if the handle is removed meanwhile.
    return slot->handle == handle ? slot->session : nullptr;
}

Handles::Slot* Handles::at(uint64_t index) const {
    size_t chunk = std::bit_width(index + 1) - 1;
    if (chunk >= kChunks) {
        return nullptr;
    }
    Slot* slots = chunks_[chunk].load(std::memory_order_acquire);
    // Index 5 gives 6, three bits wide, hence chunk 2 and offset 6 - 4 = 2.
    return slots == nullptr ? nullptr : &slots[index + 1 - (uint64_t{1} << chunk)];
}

}  // namespace board_sim
