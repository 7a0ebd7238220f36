// The dense part grows by doubling; the sparse part takes what lies far beyond it.
#include "unit_ids/index_set.h"

#include <algorithm>

namespace {

// How far beyond the dense part an index may lie and still grow it: 2^24 indexes, 2 MiB.
constexpr uint64_t GROWTH_WORDS = uint64_t{1} << 18;

}  // namespace

void index_set::insert(uint64_t index) {
    const uint64_t word = index / 64;
    if (word >= dense_.size()) {
        if (word - dense_.size() >= GROWTH_WORDS) {
            sparse_.insert(index);
            return;
        }
        dense_.resize(static_cast<size_t>(std::max<uint64_t>(word + 1, 2 * dense_.size())));
    }
    dense_[static_cast<size_t>(word)] |= uint64_t{1} << (index % 64);
}

bool index_set::contains(uint64_t index) const {
    const uint64_t word = index / 64;
    if (word < dense_.size()) {
        return (dense_[static_cast<size_t>(word)] >> (index % 64) & 1) != 0;
    }
    return sparse_.contains(index);
}
