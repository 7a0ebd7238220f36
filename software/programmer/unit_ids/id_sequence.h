// The IDs that a unit-ID file defines, in the order they are given: a counter's from its first to
// its last by its step, or a list's. Each is known by its place in that order, its index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "unit_ids/id_format.h"

struct id_counter {
    uint64_t first = 0;
    uint64_t last = 0;  // the last that may be given; the last given is first + k step below it
    uint64_t step = 1;
};

class id_sequence {
public:
    // `first` <= `last`, `step` >= 1, both within the format.
    static id_sequence counter(const id_format& format, const id_counter& counter);
    // IDs in their text form, each once; not empty.
    static id_sequence list(const id_format& format, std::vector<std::string> texts);

    // Moved only: a list's lookup holds views of its own texts.
    id_sequence(id_sequence&&) = default;
    id_sequence& operator=(id_sequence&&) = default;
    id_sequence(const id_sequence&) = delete;
    id_sequence& operator=(const id_sequence&) = delete;

    const id_format& format() const { return format_; }
    // The counter's bounds; empty for a list.
    const std::optional<id_counter>& counter_bounds() const { return counter_; }
    // The index of the last ID: one less than their count, which may be 2^64.
    uint64_t last_index() const { return last_index_; }

    // For an index up to last_index().
    std::string text_at(uint64_t index) const;
    std::vector<uint8_t> bytes_at(uint64_t index) const;
    // The index of the ID whose text form is `text`; empty for any other text.
    std::optional<uint64_t> index_of(std::string_view text) const;

    // A list's IDs in their text form, in order; empty for a counter.
    const std::vector<std::string>& list_texts() const { return texts_; }

private:
    id_sequence(const id_format& format, std::optional<id_counter> counter, uint64_t last_index)
        : format_(format), counter_(counter), last_index_(last_index) {}

    id_format format_;
    std::optional<id_counter> counter_;
    uint64_t last_index_ = 0;
    std::vector<std::string> texts_;
    // A list's lookup: by number for numbers and MAC addresses, which is quicker to hash, else by
    // views into texts_.
    std::unordered_map<uint64_t, uint64_t> index_of_number_;
    std::unordered_map<std::string_view, uint64_t> index_of_text_;
};
