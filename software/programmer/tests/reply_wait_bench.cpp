// Benchmark: how long read_register takes to return once the simulated board's reply has arrived.
// Usage: reply_wait_bench [reads] [latency_us]. Prints the median delay from the reply's
// notification to read_register's return, and the median read time against the board's latency.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board_link/connection.h"
#include "board_link/registers.h"
#include "sim_session.h"

namespace {

// Counts microseconds on the steady clock, which no adjustment of the system's time moves. main
// subtracts the trace's times from these, so the trace must count the same unit on the same clock.
int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times at which the simulation notified each reply, from its trace.
std::vector<int64_t> notification_times(const std::filesystem::path& trace) {
    std::vector<int64_t> times;
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int64_t t = 0;
        std::string name;
        // A line counts when it starts with a number followed by the word notify: "1500 notify"
        // gives 1500. Other lines are passed over.
        if (words >> t >> name && name == "notify") {
            times.push_back(t);
        }
    }
    return times;
}

double median(std::vector<int64_t> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? static_cast<double>(values[n / 2])
                      : static_cast<double>(values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int latency_us = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "reply_wait_bench";
    std::filesystem::create_directories(dir);
    // The unnamed stream closes at the end of this statement, so the scenario is complete on disk
    // before the connection is opened.
    std::ofstream(dir / "scenario.json")
        << R"({"board": {"reply_latency_us": )" << latency_us << "}}";
    set_environment("BOARD_SIM_SCENARIO", (dir / "scenario.json").string());
    set_environment("BOARD_SIM_TRACE", (dir / "trace.txt").string());
    set_environment("BOARD_SIM_FLASH", "");

    board_connection conn{};
    if (const std::string error = open_simulated_bootloader(conn); !error.empty()) {
        std::fprintf(stderr, "reply_wait_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<int64_t> returned;
    std::vector<int64_t> read_times;
    for (int i = 0; i < reads; ++i) {
        uint32_t value = 0;
        const int64_t start = now_us();
        if (!read_register(conn, REG_CONTROL, value).ok()) {
            std::fprintf(stderr, "reply_wait_bench: read %d failed\n", i);
            return 1;
        }
        // One stamp, taken as soon as the read returns, ends both the read time and the delay
        // after the notification.
        returned.push_back(now_us());
        read_times.push_back(returned.back() - start);
    }
    close_connection(conn);

    const std::vector<int64_t> notified = notification_times(dir / "trace.txt");
    // Replies and reads are paired by position below. One extra or missing notification would
    // shift the later pairs, so unequal counts end the run.
    if (notified.size() != returned.size()) {
        std::fprintf(stderr, "reply_wait_bench: %zu notifications for %zu reads\n", notified.size(),
                     returned.size());
        return 1;
    }
    std::vector<int64_t> delays;
    for (size_t i = 0; i < returned.size(); ++i) {
        delays.push_back(returned[i] - notified[i]);
    }
    const double read_median = median(read_times);
    std::printf("reply wait: %d reads, board latency %d us\n", reads, latency_us);
    std::printf("  median from reply notification to return: %.1f us\n", median(delays));
    std::printf("  median read time: %.1f us = %.2f x latency\n", read_median,
                read_median / latency_us);
    std::error_code ignored;  // Windows refuses while the simulation still holds its trace
    // With an error code given, a failed removal does not throw, and the benchmark still ends with
    // 0.
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
