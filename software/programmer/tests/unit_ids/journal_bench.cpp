// How long a program takes with a unit-ID journal of a hundred thousand IDs: to read it and
// choose the next from memory (the goal: well within 100 ms), to open it on the disk, and to
// reserve an ID and record its outcome there, which a station does at each arrival (its goals: 150
// ms median, 400 ms worst from arrival to opening the board). Prints the figures; fails nothing.
// The journal goes into the folder given as the argument, else the system's temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unit_ids/journal_model.h"
#include "unit_ids/unit_id_journal.h"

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

struct figures {
    double median = 0;
    double worst = 0;
};

figures of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void measure(const char* what, const unit_id_file& file) {
    const std::string journal = journal_of(file);
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::clock_t cpu_start = std::clock();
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
        cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    }
    const figures read = of(ms);
    // The processor's time too, of all the threads that read, which other programs on a busy
    // machine do not add to (on Linux; Windows' clock() counts the wall's time).
    std::printf(
        "%s: %d IDs, %.1f MB: read and chosen in %.1f ms median, %.1f ms worst (%.1f ms "
        "of processor time)\n",
        what, IDS, static_cast<double>(journal.size()) / 1e6, read.median, read.worst,
        of(cpu_ms).median);
}

// The journal on the disk: opened by a program, then a station's arrivals one after the other.
void measure_on_disk(const std::string& folder, unit_id_file& file) {
    file.journal_path = folder + "/unit_id_journal_bench.journal";
    std::filesystem::remove(file.journal_path);
    std::ofstream(file.journal_path, std::ios::binary) << journal_of(file);
    {
        // On the disk before it is timed, as a journal that a line used all day is.
        flush_to_disk(shared_file::open(file.journal_path).value()->native());
    }
    const journal_writer writer{"bench", "programmer"};
    const auto start = std::chrono::steady_clock::now();
    result<opened_journal> opened = unit_id_journal::open(file, writer, {});
    const double open_ms = ms_since(start);
    if (!opened.ok()) {
        std::printf("on the disk: %s\n", opened.error().message.c_str());
        return;
    }
    std::vector<double> reserve_ms;
    std::vector<double> conclude_ms;
    for (int arrival = 0; arrival < 50; ++arrival) {
        const auto reserving = std::chrono::steady_clock::now();
        const id_reservation reservation =
            opened->journal->reserve({"VK" + std::to_string(arrival), 3, "A3"}, {});
        reserve_ms.push_back(ms_since(reserving));
        if (!reservation.id.ok()) {
            std::printf("on the disk: %s\n", reservation.id.error().message.c_str());
            return;
        }
        const auto concluding = std::chrono::steady_clock::now();
        opened->journal->conclude(reservation.id.value(), id_state::programmed);
        conclude_ms.push_back(ms_since(concluding));
    }
    const figures reserve = of(reserve_ms);
    const figures conclude = of(conclude_ms);
    std::printf(
        "on the disk: opened in %.1f ms; a reservation %.2f ms median, %.2f ms worst; an "
        "outcome %.2f ms median, %.2f ms worst\n",
        open_ms, reserve.median, reserve.worst, conclude.median, conclude.worst);
    opened->journal.reset();
    std::filesystem::remove(file.journal_path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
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
    counter.value().reuse_serial = false;
    measure_on_disk(folder, counter.value());
    return 0;
}
