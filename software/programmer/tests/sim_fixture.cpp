// Test fixture that drives the simulated library through the same loader as the program.
#include "sim_fixture.h"

#include <fstream>
#include <random>
#include <sstream>

#include "board_link/connection.h"
#include "sim_session.h"

void SimulatedBoard::SetUp() {
    const result<void, failure_reason> loaded = d3xx_load(BOARD_SIM_PATH);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    // Named after the library's folder and a random number too: the tests of both flavours, and
    // of several builds, may run at once.
    const std::string flavour =
        std::filesystem::path(BOARD_SIM_PATH).parent_path().filename().string();
    dir_ = std::filesystem::temp_directory_path() / ("board_link_test_" + flavour + "_" + name +
                                                     "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    set_environment("BOARD_SIM_TRACE", (dir_ / "trace.txt").string());
    set_environment("BOARD_SIM_FLASH", (dir_ / "flash.bin").string());
    use_scenario("{}");
}

void SimulatedBoard::TearDown() {
    close_connection(conn_);
    // The simulation keeps its files open until it next reloads, which Windows does not let go.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void SimulatedBoard::use_scenario(const std::string& json) {
    std::ofstream(dir_ / "scenario.json") << json;
    set_environment("BOARD_SIM_SCENARIO", (dir_ / "scenario.json").string());
}

void SimulatedBoard::open_bootloader() {
    ASSERT_EQ(open_simulated_bootloader(conn_), "");
}

std::string SimulatedBoard::close_and_trace() {
    close_connection(conn_);
    std::ifstream in(dir_ / "trace.txt");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
