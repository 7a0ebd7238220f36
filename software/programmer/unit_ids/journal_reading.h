// The journal's lines read ahead of their replay, many at once on several threads: a journal of a
// hundred thousand IDs is 200 000 lines, and reading them is most of the work of taking them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "unit_ids/id_sequence.h"
#include "unit_ids/journal_lines.h"

// One complete line of the journal, without its line feed, as far as it was read ahead.
struct read_line {
    std::string_view text;
    bool glanced = false;              // read; else it needs parse_journal_line
    std::optional<journal_line> line;  // when glanced; its texts are views of `text`
    std::optional<uint64_t> index;     // a glanced ID line's index among the IDs, when it is one
};

// The complete lines at the start of `bytes`, at most `most` of them, each glanced at
// (glance_at_journal_line) and its ID looked up among `ids`.
std::vector<read_line> read_ahead(std::string_view bytes, const id_sequence& ids, size_t most);
