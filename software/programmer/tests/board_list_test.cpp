// The device list as text and as JSON, from entries as the library fills them.
#include "report/board_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Speed bits of a node's flags. An entry with both set is listed as USB 3, and one with neither
// shows "-" in the text and null in the JSON.
constexpr uint32_t USB2 = 0x2;
constexpr uint32_t USB3 = 0x4;

// Copies the text without a terminating zero when it fills the field, as the library does.
template <size_t N>
void fill(char (&field)[N], const std::string& text) {
    // Clearing the whole field first gives shorter text its terminating zero and leaves no old
    // bytes behind it.
    std::memset(field, 0, N);
    // The copy is capped at N, so a 16-character serial number fills its field to the last byte
    // and the code under test must stop at the field's end, not at a zero.
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// An index of -1 marks a bridge that is not one of the boards: "-" in the table, null in the JSON.
listed_device entry(int32_t index, const std::string& serial, const std::string& description,
                    uint32_t flags, uint32_t location) {
    listed_device device{};
    device.board_index = index;
    device.node.Flags = flags;
    device.node.LocId = location;
    fill(device.node.SerialNumber, serial);
    fill(device.node.Description, description);
    return device;
}

// Each entry adds a case of its own: a free board, another bridge, a board in use, an open device
// whose strings are empty, and a serial number without a terminator that also has both speed bits
// set.
const std::vector<listed_device> DESK = {
    entry(0, "VK0001", "Vornelikon FT600 USB board", USB3, 1),
    entry(-1, "OT77", "Another FT600 bridge", USB2, 2),
    entry(1, "VK0002", "Vornelikon FT600 USB board", FT_FLAGS_OPENED | USB3, 3),
    entry(-1, "", "", FT_FLAGS_OPENED, 4),
    entry(2, "ABCDEFGHIJKLMNOP", "Vornelikon FT600 USB board", USB2 | USB3, 5),
};

// A column is as wide as its widest cell or header plus two spaces: the 16-character serial number
// makes that column 18 wide. The last column gets no padding, so no line ends in spaces.
TEST(BoardListText, LinesUpEveryColumnForTheWidestEntry) {
    EXPECT_EQ(board_list_text(DESK),
              "Index  Serial            Location  Status  USB    Description\n"
              "0      VK0001            1         free    USB 3  Vornelikon FT600 USB board\n"
              "-      OT77              2         free    USB 2  Another FT600 bridge\n"
              "1      VK0002            3         in use  USB 3  Vornelikon FT600 USB board\n"
              "-      -                 4         in use  -      (open in another program)\n"
              "2      ABCDEFGHIJKLMNOP  5         free    USB 3  Vornelikon FT600 USB board\n");
}

TEST(BoardListText, NarrowEntriesKeepTheHeaderWidths) {
    EXPECT_EQ(board_list_text({entry(12, "A", "B", 0, 1)}),
              "Index  Serial  Location  Status  USB  Description\n"
              "12     A       1         free    -    B\n");
    // Ten digits outgrow the eight-letter header, so this column widens to 12. The value also has
    // to print as unsigned, not as -1.
    EXPECT_EQ(board_list_text({entry(0, "A", "B", 0, 4294967295)}),
              "Index  Serial  Location    Status  USB  Description\n"
              "0      A       4294967295  free    -    B\n");
}

TEST(BoardListText, SaysSoWhenThereIsNoBridge) {
    EXPECT_EQ(board_list_text({}), "No FT600 bridge found.\n");
}

TEST(BoardListText, ShowsADevicesOwnControlBytesAsQuestionMarks) {
    // Replacement goes byte by byte: the escape byte alone becomes "?" and "[2J" stays, while the
    // two bytes of the accented letter and the tab give three marks. Passed through, the sequence
    // would clear a terminal.
    EXPECT_EQ(board_list_text({entry(-1, "A\x1b[2J", "caf\xc3\xa9\t", 0, 1)}),
              "Index  Serial  Location  Status  USB  Description\n"
              "-      A?[2J   1         free    -    caf???\n");
}

TEST(BoardListJson, IsOneDocumentWithEveryField) {
    // The table's placeholders do not appear here: empty strings stay empty. The final newline is
    // an ordinary literal because a raw one would hold a backslash and an n.
    EXPECT_EQ(
        board_list_json(DESK),
        R"({"devices": [)"
        R"({"index": 0, "serial": "VK0001", "description": "Vornelikon FT600 USB board", )"
        R"("in_use": false, "usb": 3, "location": 1}, )"
        R"({"index": null, "serial": "OT77", "description": "Another FT600 bridge", )"
        R"("in_use": false, "usb": 2, "location": 2}, )"
        R"({"index": 1, "serial": "VK0002", "description": "Vornelikon FT600 USB board", )"
        R"("in_use": true, "usb": 3, "location": 3}, )"
        R"({"index": null, "serial": "", "description": "", )"
        R"("in_use": true, "usb": null, "location": 4}, )"
        R"({"index": 2, "serial": "ABCDEFGHIJKLMNOP", "description": "Vornelikon FT600 USB board", )"
        R"("in_use": false, "usb": 3, "location": 5}]})"
        "\n");
}

TEST(BoardListJson, StaysValidForAnyBytes) {
    EXPECT_EQ(board_list_json({}), "{\"devices\": []}\n");
    // The explicit length of 3 fixes how many bytes go in. A lone 0xff is not valid UTF-8, so it
    // must come out as an escape for the document to stay readable.
    const listed_device odd = entry(-1, "a\"b\\c", std::string("\x01\xff\x7f", 3), 0, 0xFFFFFFFF);
    EXPECT_EQ(board_list_json({odd}),
              R"({"devices": [{"index": null, "serial": "a\"b\\c", )"
              R"("description": "\u0001\u00ff\u007f", "in_use": false, "usb": null, )"
              R"("location": 4294967295}]})"
              "\n");
}

}  // namespace
