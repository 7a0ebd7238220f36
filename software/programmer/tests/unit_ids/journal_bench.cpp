// How long a program takes to read a unit-ID journal of a hundred thousand IDs and choose the
// next, from memory: the goal is well within 100 ms, so that a station's arrival stays within its
// own. Prints the figures; fails nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "unit_ids/journal_model.h"

namespace {

constexpr int IDS = 100000;
constexpr int ROUNDS = 7;

std::string journal_of(const unit_id_file& file) {
    const line_context context{"2026-12-20T14:03:07.412Z", "line4-station"};
    std::string journal = definition_line(journal_definition(file), context, "programmer 1.1.0") +
                          session_line(0, context);
    for (uint64_t index = 0; index < IDS; ++index) {
        const std::string id = file.ids.text_at(index);
        const std::string serial = "VK" + std::to_string(100000 + index);
        journal += reservation_line(id, {serial, 3, "A3"}, 0, context);
        journal += outcome_line(id, index % 50 == 0 ? id_state::released : id_state::programmed,
                                serial, context);
    }
    return journal;
}

void measure(const char* what, const unit_id_file& file) {
    const std::string journal = journal_of(file);
    std::vector<double> ms;
    for (int round = 0; round < ROUNDS; ++round) {
        const auto start = std::chrono::steady_clock::now();
        journal_model model(file.ids, journal_definition(file), "ids.journal", file.reuse_serial);
        std::vector<std::string> warnings;
        model.read(journal, warnings);
        const std::optional<id_choice> choice = model.choose("VK7");
        const auto end = std::chrono::steady_clock::now();
        if (!choice || !warnings.empty()) {
            std::printf("%s: wrong journal\n", what);
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %d IDs, %.1f MB: read and chosen in %.1f ms median, %.1f ms worst\n", what,
                IDS, static_cast<double>(journal.size()) / 1e6, ms[ms.size() / 2], ms.back());
}

}  // namespace

int main() {
    result<unit_id_file> counter =
        parse_unit_id_file("offset 0\nformat u32le\nfirst 100000\nlast 999999\n", "ids.txt");
    measure("counter", counter.value());
    counter.value().reuse_serial = true;
    measure("counter, reuse serial", counter.value());
    std::vector<std::string> macs;
    for (uint64_t number = 0; number < IDS; ++number) {
        macs.push_back(id_number_text(*parse_id_format("mac"), 0x020000000000 + number));
    }
    const unit_id_file list{"ids.txt",     0,     id_sequence::list(*parse_id_format("mac"), macs),
                            "ids.journal", false, 100};
    measure("MAC list", list);
    return 0;
}
