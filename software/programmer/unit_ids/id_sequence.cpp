// Counting through a counter's IDs, or looking up a list's.
#include "unit_ids/id_sequence.h"

#include <utility>

id_sequence id_sequence::counter(const id_format& format, const id_counter& counter) {
    // The division rounds down to the last ID actually reached: first 100, last 109 and step 4
    // give index 2, for the IDs 100, 104 and 108. Storing the last index instead of a count lets 0
    // to 2^64 - 1 by 1 be held without overflow.
    return id_sequence(format, counter, (counter.last - counter.first) / counter.step);
}

id_sequence id_sequence::list(const id_format& format, std::vector<std::string> texts) {
    // An empty list would wrap this round to 2^64 - 1, hence the precondition that there is at
    // least one text.
    id_sequence sequence(format, std::nullopt, texts.size() - 1);
    sequence.texts_ = std::move(texts);
    const bool numbered = format.kind != id_kind::text;
    if (numbered) {
        sequence.index_of_number_.reserve(sequence.texts_.size());
    } else {
        sequence.index_of_text_.reserve(sequence.texts_.size());
    }
    for (uint64_t index = 0; index < sequence.texts_.size(); ++index) {
        // The text is taken from `texts_`, not from the parameter, because the lookup's views must
        // point into the vector that the sequence owns. `texts_` must not change once the views
        // are made.
        const std::string& text = sequence.texts_[index];
        if (numbered) {
            sequence.index_of_number_.emplace(parse_id_text(format, text).value_or(0), index);
        } else {
            sequence.index_of_text_.emplace(text, index);
        }
    }
    return sequence;
}

std::string id_sequence::text_at(uint64_t index) const {
    if (counter_) {
        return id_number_text(format_, counter_->first + index * counter_->step);
    }
    return texts_[index];
}

std::vector<uint8_t> id_sequence::bytes_at(uint64_t index) const {
    if (counter_) {
        return number_id_bytes(format_, counter_->first + index * counter_->step);
    }
    if (format_.kind == id_kind::text) {
        return text_id_bytes(format_, texts_[index]);
    }
    // A list keeps only its texts, so the number is read back from the text form each time the
    // bytes are wanted.
    return number_id_bytes(format_, parse_id_number(format_, texts_[index]).value_or(0));
}

std::optional<uint64_t> id_sequence::index_of(std::string_view text) const {
    if (!counter_ && format_.kind == id_kind::text) {
        const auto found = index_of_text_.find(text);
        return found == index_of_text_.end() ? std::nullopt : std::optional(found->second);
    }
    const std::optional<uint64_t> number = parse_id_text(format_, text);
    if (!counter_) {
        // A text that is no number of the format becomes `end()` too, so one comparison covers
        // both ways of not being found.
        const auto found = number ? index_of_number_.find(*number) : index_of_number_.end();
        return found == index_of_number_.end() ? std::nullopt : std::optional(found->second);
    }
    // The bounds are tested before the subtraction, which is unsigned and would wrap for a number
    // below `first`. For 100 to 109 by 4, 108 gives index 2, while 106 leaves a remainder of 2 and
    // is no ID of the counter.
    if (!number || *number < counter_->first || *number > counter_->last ||
        (*number - counter_->first) % counter_->step != 0) {
        return std::nullopt;
    }
    return (*number - counter_->first) / counter_->step;
}
