// Choosing the boards of a run from a device list: every free board, by serial number and by
// location, with each list entry kept apart.
#include "sockets/board_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the three choosers over small hand-made device lists and compares boards, messages and
// status with a table of cases. Each list entry is built here, with board_index -1 for a bridge
// that is no board. The two fixed lists are shared by the cases and never changed. Choices and
// refusals are both flattened to lists of strings, so one loop body can check either outcome and
// name the failing case.
listed_device entry(const char* serial, int32_t board_index, uint32_t location,
                    bool opened = false) {
    listed_device device{};
    // strncpy fills the rest of the field with zeros, but a serial as long as the field would be
    // left without a terminator. The two-character serials used here stay far below that.
    std::strncpy(device.node.SerialNumber, serial, sizeof device.node.SerialNumber);
    device.node.Flags = opened ? FT_FLAGS_OPENED : 0;
    device.node.LocId = location;
    device.board_index = board_index;
    return device;
}

// A board, another bridge, a board open elsewhere, one without a serial number, two boards.
const std::vector<listed_device> DEVICES = {
    entry("A1", 0, 11), entry("O9", -1, 12), entry("B2", 1, 13, true),
    entry("", 2, 14),   entry("C3", 3, 15),  entry("D4", 4, 16),
};

// Two boards that report one serial number, among others.
const std::vector<listed_device> TWINS = {
    entry("A1", 0, 11),
    entry("T7", 1, 12),
    entry("B2", 2, 13),
    entry("T7", 3, 14),
};

using texts = std::vector<std::string>;

// The messages of a choice, or of its refusal, one a line.
texts messages_of(const result<board_choice>& chosen) {
    // A choice keeps its messages as a list, a refusal as one text with line breaks, so only the
    // refusal has to be split.
    if (chosen) {
        return chosen->messages;
    }
    texts lines;
    const std::string& text = chosen.error().message;
    // Without a further line break find gives npos, which min cuts to the size, and the next start
    // lies past the end. For "a\nb" the starts are 0 and 2, then 4 ends the loop. A text ending in
    // a line break would give an extra empty line.
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Joins serial and location, as in "A1@11", so that a board taken from the wrong socket fails the
// comparison even if its serial is right.
texts serials_of(const board_choice& choice) {
    texts serials;
    for (const board_target& target : choice.boards) {
        serials.push_back(target.serial + "@" + std::to_string(target.location));
    }
    return serials;
}

// A refusal counts as no boards, which is why the refused cases below expect an empty list.
texts serials_of(const result<board_choice>& chosen) {
    return chosen ? serials_of(chosen.value()) : texts{};
}

// This chooser returns a plain board_choice, so it cannot refuse the run. With twins it still
// hands out A1 and B2, and the error shows only in the messages and in status -100.
TEST(FreeBoards, AreTheMatchingFreeBoardsInListOrder) {
    struct {
        const char* what;
        std::vector<listed_device> devices;
        texts boards;
        texts messages;
        int status;
    } const cases[] = {
        {"every kind of entry",
         DEVICES,
         {"A1@11", "C3@15", "D4@16"},
         {"WARNING: The board at location 14 reports no serial number and is skipped"},
         0},
        {"none free", {entry("B2", 0, 1, true), entry("O9", -1, 2)}, {}, {}, 0},
        {"no device", {}, {}, {}, 0},
        {"twins are left out, once",
         TWINS,
         {"A1@11", "B2@13"},
         {"ERROR: Two boards report serial number T7; give each its own serial number"},
         -100},
        {"a twin in use still makes the other one unsure",
         {entry("T7", 0, 1, true), entry("T7", 1, 2)},
         {},
         {"ERROR: Two boards report serial number T7; give each its own serial number"},
         -100},
    };
    for (const auto& c : cases) {
        const board_choice choice = choose_free_boards(c.devices);
        EXPECT_EQ(serials_of(choice), c.boards) << c.what;
        EXPECT_EQ(choice.messages, c.messages) << c.what;
        EXPECT_EQ(choice.status, c.status) << c.what;
    }
}

// The order asked for does not matter: C3, A1 comes back as A1, C3. The messages do follow the
// request, and one missing serial drops the good ones too, as D4 and A1 show.
TEST(BoardsBySerial, RunThemInListOrderOrRefuseTheRunNamingEveryOneMissing) {
    struct {
        const char* what;
        std::vector<listed_device> devices;
        texts serials;
        texts boards;
        texts messages;
    } const cases[] = {
        {"all there", DEVICES, {"C3", "A1"}, {"A1@11", "C3@15"}, {}},
        {"absent, in use, and another bridge's serial",
         DEVICES,
         {"D4", "X7", "A1", "B2", "O9"},
         {},
         {"ERROR: Vornelikon device X7 not found",
          "ERROR: Vornelikon device B2 is open in another program",
          "ERROR: Vornelikon device O9 not found"}},
        {"a twin's serial",
         TWINS,
         {"B2", "T7"},
         {},
         {"ERROR: Two boards report serial number T7; give each its own serial number"}},
        {"beside twins", TWINS, {"B2"}, {"B2@13"}, {}},
    };
    for (const auto& c : cases) {
        const result<board_choice> choice = choose_by_serial(c.devices, c.serials);
        EXPECT_EQ(serials_of(choice), c.boards) << c.what;
        EXPECT_EQ(messages_of(choice), c.messages) << c.what;
        // In these cases a message means a refusal, so the expected messages also tell which
        // outcome and which status to expect.
        EXPECT_EQ(!choice.ok(), !c.messages.empty()) << c.what;
        EXPECT_EQ(choice ? choice->status : choice.error().status, c.messages.empty() ? 0 : -100)
            << c.what;
    }
}

// A board in use, at location 13, is reported as no device there, whereas the choice by serial
// says it is open in another program. Location 14 gives two lines, the warning that explains the
// skip and then the refusal.
TEST(BoardsByLocation, RunTheFreeBoardsThereOrRefuseTheRun) {
    struct {
        const char* what;
        std::vector<listed_device> devices;
        std::vector<uint32_t> locations;
        texts boards;
        texts messages;
    } const cases[] = {
        {"all there", DEVICES, {16, 11}, {"A1@11", "D4@16"}, {}},
        {"nothing there, a board in use, another bridge",
         DEVICES,
         {99, 13, 12},
         {},
         {"ERROR: No Vornelikon device at location 99",
          "ERROR: No Vornelikon device at location 13",
          "ERROR: No Vornelikon device at location 12"}},
        {"a board without a serial number",
         DEVICES,
         {14},
         {},
         {"WARNING: The board at location 14 reports no serial number and is skipped",
          "ERROR: No Vornelikon device at location 14"}},
        {"a twin",
         TWINS,
         {12},
         {},
         {"ERROR: Two boards report serial number T7; give each its own serial number"}},
    };
    for (const auto& c : cases) {
        const result<board_choice> choice = choose_by_location(c.devices, c.locations);
        EXPECT_EQ(serials_of(choice), c.boards) << c.what;
        EXPECT_EQ(messages_of(choice), c.messages) << c.what;
        EXPECT_EQ(!choice.ok(), !c.messages.empty()) << c.what;
    }
}

}  // namespace
