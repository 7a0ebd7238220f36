// Splitting the lines, then glancing at them in parts, one thread a part.
#include "unit_ids/journal_reading.h"

#include <algorithm>
#include <thread>

namespace {

// Fewer lines than this a part are read on the calling thread alone: a thread costs more.
constexpr size_t LINES_A_PART = 8192;
constexpr size_t MOST_PARTS = 8;

void glance_at(read_line* first, read_line* last, const id_sequence& ids) {
    for (read_line* line = first; line != last; ++line) {
        line->glanced = glance_at_journal_line(line->text, line->line);
        if (line->glanced && line->line && line->line->kind == line_kind::id) {
            line->index = ids.index_of(line->line->id);
        }
    }
}

}  // namespace

std::vector<read_line> read_ahead(std::string_view bytes, const id_sequence& ids, size_t most) {
    std::vector<read_line> lines;
    // The journal's lines are about 130 bytes: room for them at once, not in steps.
    lines.reserve(std::min(most, bytes.size() / 100 + 1));
    for (size_t at = 0; lines.size() < most;) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) {
            break;
        }
        lines.push_back({bytes.substr(at, end - at), false, std::nullopt, std::nullopt});
        at = end + 1;
    }
    const size_t parts = std::clamp<size_t>(
        std::min<size_t>(lines.size() / LINES_A_PART, std::thread::hardware_concurrency()), 1,
        MOST_PARTS);
    const size_t each = (lines.size() + parts - 1) / parts;
    std::vector<std::thread> helpers;
    for (size_t part = 1; part < parts; ++part) {
        read_line* const first = lines.data() + std::min(lines.size(), part * each);
        read_line* const last = lines.data() + std::min(lines.size(), (part + 1) * each);
        helpers.emplace_back(glance_at, first, last, std::cref(ids));
    }
    glance_at(lines.data(), lines.data() + std::min(lines.size(), each), ids);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return lines;
}
