// Choosing the board from the simulated device list.
#include "board_link/discovery.h"

#include <gtest/gtest.h>

#include <string>

#include "sim_fixture.h"

namespace {

// An empty argument gives a valid scenario with an empty device list.
std::string devices(const std::string& list) {
    return R"({"devices": [)" + list + "]}";
}

const std::string A = R"({"description": "Vornelikon FT600 USB board", "serial": "A1"})";
const std::string B = R"({"description": "Vornelikon FT600 USB board", "serial": "B2"})";
const std::string C = R"({"description": "Vornelikon FT600 USB board", "serial": "C3"})";
// Opened, but with its strings kept, so it still matches by description. It takes up an index and
// yet cannot be chosen: behind A, index 1 finds nothing and C has index 2.
const std::string B_FLAGGED =
    R"({"description": "Vornelikon FT600 USB board", "serial": "B2", "opened": true,
        "keep_strings": true})";
// Opened without its strings, so it takes up no index: behind A, index 1 is already C.
const std::string B_HELD = R"({"description": "Vornelikon FT600 USB board", "serial": "B2",
                               "opened": true})";
const std::string OTHER = R"({"description": "Another FT600 bridge", "serial": "O9"})";
// Begins with the board's description and goes on, so a comparison of the beginning alone would
// wrongly accept it.
const std::string LONGER = R"({"description": "Vornelikon FT600 USB board rev2", "serial": "L1"})";
// Matches by description but has no serial number to hand back. The walk ends there, and the free
// board listed after it is not chosen.
const std::string NO_SERIAL = R"({"description": "Vornelikon FT600 USB board", "serial": ""})";
// Sixteen characters leave no room for a terminator in the device's field, so the copy in the
// caller's buffer has to add one.
const std::string FULL_SERIAL =
    R"({"description": "Vornelikon FT600 USB board", "serial": "ABCDEFGHIJKLMNOP"})";

using Discovery = SimulatedBoard;

TEST_F(Discovery, PicksTheBoardByDescriptionFlagAndIndex) {
    struct {
        std::string what;
        std::string scenario;
        // -1 means that no index was given and picks the first free board.
        int32_t index;
        // A list that cannot be made counts as no devices, while one that was made but cannot be
        // read is list_failed.
        board_selection result;
        std::string serial;
    } const cases[] = {
        {"three free, no index", devices(A + "," + B + "," + C), -1, board_selection::chosen, "A1"},
        {"three free, index 1", devices(A + "," + B + "," + C), 1, board_selection::chosen, "B2"},
        {"three free, index 3", devices(A + "," + B + "," + C), 3, board_selection::not_found, ""},
        {"flagged second, index 1", devices(A + "," + B_FLAGGED + "," + C), 1,
         board_selection::not_found, ""},
        {"flagged second, index 2", devices(A + "," + B_FLAGGED + "," + C), 2,
         board_selection::chosen, "C3"},
        {"flagged first, no index", devices(B_FLAGGED + "," + C), -1, board_selection::chosen,
         "C3"},
        {"held open elsewhere, index 1", devices(A + "," + B_HELD + "," + C), 1,
         board_selection::chosen, "C3"},
        {"description continues", devices(LONGER), -1, board_selection::not_found, ""},
        {"other bridges first", devices(OTHER + "," + OTHER + "," + A), 0, board_selection::chosen,
         "A1"},
        {"index past the boards", devices(A + "," + B), 7, board_selection::not_found, ""},
        {"empty serial stops the walk", devices(NO_SERIAL + "," + B), -1,
         board_selection::not_found, ""},
        {"serial fills its field", devices(FULL_SERIAL), -1, board_selection::chosen,
         "ABCDEFGHIJKLMNOP"},
        {"no device at all", devices(""), -1, board_selection::no_devices, ""},
        {"list cannot be made",
         R"({"faults": [{"call": "FT_CreateDeviceInfoList", "status": 32}]})", -1,
         board_selection::no_devices, ""},
        {"list cannot be read", R"({"faults": [{"call": "FT_GetDeviceInfoList", "status": 4}]})",
         -1, board_selection::list_failed, ""},
    };
    for (const auto& c : cases) {
        // Has to precede the selection, which reads its device list from the scenario in use.
        use_scenario(c.scenario);
        // The starting text proves that the buffer is written in every case: where nothing is
        // chosen the expected serial number is empty, so a failure must clear it too.
        char serial[SERIAL_BUFFER_SIZE] = "unchanged";
        EXPECT_EQ(select_board(c.index, serial), c.result) << c.what;
        EXPECT_EQ(std::string(serial), c.serial) << c.what;
    }
}

}  // namespace
