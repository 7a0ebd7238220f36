// A board connection to the simulated bridge and board, for tests of the board link.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board_link/connection.h"

class SimulatedBoard : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulation reads its scenario when the program next lists the devices.
    void use_scenario(const std::string& json);

    void open_bootloader();

    // Closes the connection and returns the simulation's trace of the test.
    std::string close_and_trace();

    board_connection conn_{};
    std::filesystem::path dir_;
};
