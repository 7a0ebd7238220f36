// A set of IDs' indexes that a journal of a hundred thousand IDs fills in a few milliseconds: IDs
// are given in order, so most indexes lie below the highest given, one bit each; an index far
// beyond them, which only a journal edited by hand holds, goes into a set of its own.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

class index_set {
public:
    void insert(uint64_t index);
    bool contains(uint64_t index) const;

private:
    std::vector<uint64_t> dense_;  // a bit for each index below 64 dense_.size()
    std::unordered_set<uint64_t> sparse_;
};
