// The socket warning as text and as a JSON event.
#include "report/socket_warning.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Pins the exact bytes of the socket warning in both forms. A given name replaces the location in
// the text, while the JSON line keeps the location and adds the slot only when there is one.
TEST(SocketWarning, NamesTheSocketByItsNameElseItsLocation) {
    EXPECT_EQ(socket_warning_text(3, "A3", 3),
              "WARNING: Socket A3 failed 3 boards in a row; check the fixture\n");
    EXPECT_EQ(socket_warning_text(7, std::nullopt, 3),
              "WARNING: Socket 7 failed 3 boards in a row; check the fixture\n");
}

TEST(SocketWarning, IsAnEventOfOneLineWithTheSocketFirst) {
    EXPECT_EQ(
        socket_warning_json(3, "A3", 3),
        "{\"location\": 3, \"slot\": \"A3\", \"event\": \"socket_warning\", \"failures\": 3}\n");
    // 4294967295 is the largest uint32_t, so an id that passed through a signed type would come
    // out as -1.
    const std::string unnamed = socket_warning_json(4294967295u, std::nullopt, 3);
    EXPECT_EQ(unnamed,
              "{\"location\": 4294967295, \"event\": \"socket_warning\", \"failures\": 3}\n");
    EXPECT_EQ(nlohmann::ordered_json::parse(unnamed)["location"], 4294967295u);
}

}  // namespace
