// The slot file: the files it takes, each fault it names by its line, and reading it by path.
#include "sockets/slots.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "error_codes.h"
#include "scratch_folder.h"

namespace {

using names = std::map<uint32_t, std::string>;

// The message of a reading that failed, "" for one that did not.
std::string message_of(const result<slot_names>& read) {
    // The error may be read only when the reading failed, so the test of the result comes first.
    return read ? "" : read.error().message;
}

// The sockets of a reading, none for one that failed.
names sockets_of(const result<slot_names>& read) {
    return read ? read->by_location : names{};
}

// Ids are compared as numbers, so 007 is socket 7, while names keep their case, so a3 and A3 may
// stand side by side. The expected map is sorted by id, which makes the order of the lines in the
// file irrelevant.
TEST(Slots, TakesEveryFormOfAGoodFile) {
    const struct {
        const char* what;
        std::string text;
        names expected;
    } cases[] = {
        {"an empty file", "", {}},
        {"only comments and blank lines", "# no sockets yet\n\n   \t\n  # indented\n", {}},
        {"one socket without a line end", "3 A3", {{3, "A3"}}},
        {"sockets in any order", "12 B2\n3 A3\n", {{3, "A3"}, {12, "B2"}}},
        {"tabs, runs of blanks and white space around",
         "  7\t \tleft_7  \t\n\t8 right-8\t\n",
         {{7, "left_7"}, {8, "right-8"}}},
        {"Windows line ends and a byte order mark",
         "\xEF\xBB\xBF# tray\r\n1 A1\r\n2 A2\r\n\r\n",
         {{1, "A1"}, {2, "A2"}}},
        {"the smallest and largest ids, leading zeros",
         "0 zero\n4294967295 top\n007 seven\n",
         {{0, "zero"}, {7, "seven"}, {4294967295u, "top"}}},
        {"names of every allowed character, 1 and 16 long",
         "1 x\n2 AZaz09_.-AZaz09_\n",
         {{1, "x"}, {2, "AZaz09_.-AZaz09_"}}},
        {"names differing only in case", "1 a3\n2 A3\n", {{1, "a3"}, {2, "A3"}}},
    };
    for (const auto& c : cases) {
        const result<slot_names> read = parse_slots(c.text, "slots.txt");
        // A failed reading also gives no sockets, just what the empty file expects. Only this
        // check tells the two apart.
        EXPECT_EQ(message_of(read), "") << c.what;
        EXPECT_EQ(sockets_of(read), c.expected) << c.what;
    }
}

// The limits are tried one step outside: 4294967296 is one above the largest id, and the long name
// has 17 characters. The id of twenty nines does not fit 64 bits either, so it must not wrap into
// range. A # after the fields counts as a further field, so a comment needs its own line. 01
// clashes with 1 because ids are compared by value.
TEST(Slots, NamesTheFirstFaultByItsLine) {
    const std::string id = "a location id is a decimal number from 0 to 4294967295";
    const std::string name = "a slot name has 1 to 16 characters of A-Z a-z 0-9 _ . -";
    const std::string fields = "expected a location id and a slot name";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"3\n", "line 1: " + fields},
        {"# tray\n\n3 A3 left\n", "line 3: " + fields},
        {"3 A3 # left\n", "line 1: " + fields},
        {"1 A1\r\n2\r\n", "line 2: " + fields},
        {"A3 3\n", "line 1: " + id},
        {"-3 A3\n", "line 1: " + id},
        {"+3 A3\n", "line 1: " + id},
        {"0x3 A3\n", "line 1: " + id},
        {"3.0 A3\n", "line 1: " + id},
        {"4294967296 A3\n", "line 1: " + id},
        {"99999999999999999999 A3\n", "line 1: " + id},
        {"3 A3+\n", "line 1: " + name},
        {"3 ABCDEFGHIJKLMNOPQ\n", "line 1: " + name},
        {"3 \xC3\x84rger\n", "line 1: " + name},
        // A line end of a lone CR is no line end, and no white space either.
        {"3 A3\r4\n", "line 1: " + name},
        {"1 A1\n2 A2\n01 B1\n", "line 3: location 1 is named on line 1 already"},
        {"1 A1\n# again\n2 A1\n", "line 3: slot name A1 is given on line 1 already"},
        // The byte order mark is taken at the start only.
        {"1 A1\n\xEF\xBB\xBF"
         "2 A2\n",
         "line 2: " + id},
    };
    for (const auto& c : cases) {
        const result<slot_names> read = parse_slots(c.text, "station/slots.txt");
        EXPECT_EQ(message_of(read), "ERROR: station/slots.txt " + c.message) << c.text;
        // Reading error() only on failure lets a file that was wrongly accepted show up as 0
        // against -2 and the loop go on to the next case.
        EXPECT_EQ(read ? 0 : read.error().status, -2) << c.text;
    }
}

TEST(Slots, ReadsTheFileByItsPathAndNamesItAsGiven) {
    const scratch_folder folder;
    // The name consists of non-ASCII bytes apart from its ending, so the path has to reach the
    // file system unchanged for the file to be found.
    const std::string name = "\xD0\xB3\xD0\xBD\xD1\x91\xD0\xB7\xD0\xB4\xD0\xB0.txt";
    folder.write(name, "1 A1\n2 A2\n");
    folder.write("wrong.txt", "1 A1\n1 A2\n");

    const result<slot_names> read = read_slots(folder.path(name));
    EXPECT_EQ(message_of(read), "");
    EXPECT_EQ(sockets_of(read), (names{{1, "A1"}, {2, "A2"}}));

    // The path appears in the message just as it was passed in, folder included, which is why the
    // expected text is built from the same call.
    EXPECT_EQ(
        message_of(read_slots(folder.path("wrong.txt"))),
        "ERROR: " + folder.path("wrong.txt") + " line 2: location 1 is named on line 1 already");
    // A file that cannot be opened gives the same status, -2, as one with a fault in it. The
    // reason comes from reason_of, so the system's wording is not fixed here.
    const result<slot_names> missing = read_slots(folder.path("missing.txt"));
    EXPECT_EQ(message_of(missing), "ERROR: Cannot read the slot file " +
                                       folder.path("missing.txt") + ": " + reason_of(NO_SUCH_FILE));
    EXPECT_EQ(missing ? 0 : missing.error().status, -2);
}

}  // namespace
