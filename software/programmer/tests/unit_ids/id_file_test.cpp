// The unit-ID file: every form it takes, each fault named by its file and line, its list, and
// the paths it names beside itself.
#include "unit_ids/id_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_codes.h"
#include "scratch_folder.h"

namespace {

// The IDs of a sequence, the first `count` of them, in their text forms.
std::vector<std::string> first_ids(const id_sequence& ids, uint64_t count) {
    std::vector<std::string> texts;
    // last_index() is itself a valid index, hence <=. Asking for more than the sequence holds is
    // allowed: 9 asked of five IDs give five texts, so comparing them also shows that no sixth ID
    // follows.
    for (uint64_t index = 0; index < count && index <= ids.last_index(); ++index) {
        texts.push_back(ids.text_at(index));
    }
    return texts;
}

// Each row is parsed from its text alone; the path passed with it serves as the path field and as
// the base of the default journal name. The keys step, journal, reuse and warn-below may be left
// out.
TEST(IdFile, TakesEveryFormOfACounterFile) {
    using texts = std::vector<std::string>;
    const struct {
        const char* what;
        std::string text;
        // Decimal and hex are both taken: offset 16 in one row and offset 0x10 in another give the
        // same byte.
        uint64_t offset;
        std::string format;
        // The number of IDs less one, which is (last - first) / step rounded down: 10 to 20 by 4
        // gives 2, for 10, 14 and 18, and 20 is not reached. The index still fits when the range
        // is the whole of 64 bits, whose count of 2^64 would overflow a uint64_t.
        uint64_t last_index;
        texts first;
        bool reuse;
        // 100 where the text has no warn-below. A given 0 has to stay 0 and not be taken for a
        // value left out.
        uint64_t warn_below;
        // Without a journal key this is the path of the ID file with .journal behind it. A given
        // path may hold blanks, and a # within it is part of the name unless white space stands
        // before it.
        std::string journal;
    } cases[] = {
        {"the example, with comments behind the values",
         "# VK-100 serial numbers\n"
         "offset 0x3FF00     # where the ID goes\n"
         "format u32le       # the format\n"
         "first  100000      # a counter\n"
         "last   199999\n"
         "step   1\n",
         0x3FF00,
         "u32le",
         99999,
         {"100000", "100001"},
         false,
         100,
         "ids.txt.journal"},
        {"without a step, every key in another order",
         "last 12\nformat u16be\nfirst 10\noffset 16\n",
         16,
         "u16be",
         2,
         {"10", "11", "12"},
         false,
         100,
         "ids.txt.journal"},
        {"a step that passes the last",
         "offset 0\nformat u16le\nfirst 10\nlast 20\nstep 4\n",
         0,
         "u16le",
         2,
         {"10", "14", "18"},
         false,
         100,
         "ids.txt.journal"},
        {"one ID",
         "offset 0\nformat u64be\nfirst 5\nlast 5\nstep 100\n",
         0,
         "u64be",
         0,
         {"5"},
         false,
         100,
         "ids.txt.journal"},
        {"a block of MAC addresses, either separator",
         "offset 0x100\nformat mac\nfirst 00:1B:44:11:3A:00\nlast 00-1b-44-11-3a-ff\n",
         0x100,
         "mac",
         255,
         {"00:1B:44:11:3A:00", "00:1B:44:11:3A:01"},
         false,
         100,
         "ids.txt.journal"},
        {"text serial numbers",
         "offset 8\nformat text:8\nfirst 100231\nlast 100300\n",
         8,
         "text:8",
         69,
         {"00100231", "00100232"},
         false,
         100,
         "ids.txt.journal"},
        {"the whole 64-bit range",
         "offset 0\nformat u64le\nfirst 0\nlast 18446744073709551615\n",
         0,
         "u64le",
         UINT64_MAX,
         {"0", "1"},
         false,
         100,
         "ids.txt.journal"},
        {"the optional keys",
         "offset 0\nformat u32le\nfirst 1\nlast 9\njournal shared/vk.journal\nreuse serial\n"
         "warn-below 0\n",
         0,
         "u32le",
         8,
         {"1"},
         true,
         0,
         "shared/vk.journal"},
        {"Windows line ends, a byte order mark, tabs and blank lines",
         "\xEF\xBB\xBF# ids\r\n\r\n\toffset\t0x10\t\r\nformat u32be\r\n  first 1 \r\nlast 3 #x\r\n",
         0x10,
         "u32be",
         2,
         {"1", "2", "3"},
         false,
         100,
         "ids.txt.journal"},
        {"a path with a blank and a '#' within",
         "offset 0\nformat u32le\nfirst 1\nlast 1\njournal my ids#2.journal # there\n",
         0,
         "u32le",
         0,
         {"1"},
         false,
         100,
         "my ids#2.journal"},
    };
    for (const auto& c : cases) {
        const result<unit_id_file> file = parse_unit_id_file(c.text, "ids.txt");
        // A row that fails to parse ends the whole test here, since the checks below read the
        // parsed value.
        ASSERT_TRUE(file.ok()) << c.what << ": " << file.error().message;
        EXPECT_EQ(file->path, "ids.txt") << c.what;
        EXPECT_EQ(file->offset, c.offset) << c.what;
        EXPECT_EQ(id_format_name(file->ids.format()), c.format) << c.what;
        EXPECT_EQ(file->ids.last_index(), c.last_index) << c.what;
        // The row's own list sets how many IDs are asked for, so the 64-bit row compares two of
        // its 2^64 IDs and the end of a sequence is checked by last_index alone.
        EXPECT_EQ(first_ids(file->ids, c.first.size()), c.first) << c.what;
        EXPECT_EQ(file->reuse_serial, c.reuse) << c.what;
        EXPECT_EQ(file->warn_below, c.warn_below) << c.what;
        EXPECT_EQ(file->journal_path, c.journal) << c.what;
    }
}

TEST(IdFile, NamesEachFaultByItsLine) {
    const std::string head = "offset 0\nformat u16le\n";
    const struct {
        // A comment is cut off before the value is looked for, so "first # none" is a key without
        // a value. A step is decimal alone and refuses 0x2, while offset, first and last may be
        // hex.
        std::string text;
        std::string message;
    } cases[] = {
        {"", "1: no offset is given"},
        {"# only a comment\n\n", "2: no offset is given"},
        {"format u32le\nfirst 1\nlast 2\n", "3: no offset is given"},
        {"offset 0\nfirst 1\nlast 2\n", "3: no format is given"},
        {head, "2: no IDs are given: first and last, or list"},
        {head + "frist 1\nlast 2\n", "3: unknown key frist"},
        {head + "Offset 1\n", "3: unknown key Offset"},
        {head + "first 1\nlast 2\n# again\noffset 4\n", "6: offset is given on line 1 already"},
        {head + "first 1\nfirst 2\n", "4: first is given on line 3 already"},
        {head + "first\nlast 2\n", "3: first needs a value"},
        {head + "first # none\nlast 2\n", "3: first needs a value"},
        {head + "first 1\n", "3: no last is given: a counter needs first and last"},
        {head + "last 1\n", "3: no first is given: a counter needs first and last"},
        {head + "step 1\n", "3: no first is given: a counter needs first and last"},
        {head + "first 1\nlast 2\nlist ids.txt\n",
         "5: a counter (first, last, step) and a list cannot both be given"},
        {head + "list ids.txt\nstep 2\n",
         "4: a counter (first, last, step) and a list cannot both be given"},
        {head + "first 5\nlast 4\n", "4: first 5 comes after last 4"},
        {head + "last 4\nfirst 5\n", "4: first 5 comes after last 4"},
        {head + "first 1\nlast 4\nstep 0\n", "5: step 0 is no whole number of at least 1"},
        {head + "first 1\nlast 4\nstep -1\n", "5: step -1 is no whole number of at least 1"},
        {head + "first 1\nlast 4\nstep 0x2\n", "5: step 0x2 is no whole number of at least 1"},
        {head + "first 1\nlast 65536\n",
         "4: last 65536 does not fit u16le (a number from 0 to 65535, decimal or 0x hex)"},
        {head + "first one\nlast 2\n",
         "3: first one does not fit u16le (a number from 0 to 65535, decimal or 0x hex)"},
        {"offset 0\nformat mac\nfirst 00:1B:44:11:3A\nlast 00:1B:44:11:3A:FF\n",
         "3: first 00:1B:44:11:3A does not fit mac (a MAC address such as 00:1B:44:11:3A:B7)"},
        {"offset 0\nformat mac\nfirst 5\nlast 6\n",
         "3: first 5 does not fit mac (a MAC address such as 00:1B:44:11:3A:B7)"},
        {"offset 0\nformat text:4\nfirst 1\nlast 10000\n",
         "4: last 10000 does not fit text:4 (a number of at most 4 decimal digits)"},
        {"offset 0\nformat text:4\nfirst ABC\nlast 10\n",
         "3: first ABC does not fit text:4 (a number of at most 4 decimal digits)"},
        {"offset -1\nformat u16le\n", "1: offset -1 is no byte offset (decimal or 0x hex)"},
        {"offset 12k\nformat u16le\n", "1: offset 12k is no byte offset (decimal or 0x hex)"},
        {"offset 0\nformat u24le\n",
         "2: format u24le is none of u16le u16be u32le u32be u64le u64be mac text:N (N from 1 to "
         "64)"},
        {"offset 0\nformat text:65\n",
         "2: format text:65 is none of u16le u16be u32le u32be u64le u64be mac text:N (N from 1 "
         "to 64)"},
        {head + "first 1\nlast 2\nreuse location\n", "5: reuse takes serial alone, not location"},
        {head + "first 1\nlast 2\nwarn-below few\n", "5: warn-below few is no count in decimal"},
        {head + "first 1\nlast 2\nwarn-below -5\n", "5: warn-below -5 is no count in decimal"},
        // A lone CR is no line end.
        {head + "first 1\rlast 2\n", "3: no last is given: a counter needs first and last"},
        // A comment begins after white space only.
        {head + "first 1\nlast 2#x\n",
         "4: last 2#x does not fit u16le (a number from 0 to 65535, decimal or 0x hex)"},
    };
    for (const auto& c : cases) {
        // This path has a folder in it, and the message has to repeat it as given, not cut down to
        // the file name.
        const result<unit_id_file> file = parse_unit_id_file(c.text, "station/ids.txt");
        ASSERT_FALSE(file.ok()) << c.text;
        EXPECT_EQ(file.error().status, -2) << c.text;
        EXPECT_EQ(file.error().message, "ERROR: station/ids.txt:" + c.message) << c.text;
    }
}

TEST(IdFile, ReadsTheListBesideItInItsOrder) {
    const scratch_folder folder;
    // The list's path counts from the folder of ids.txt and not from the working directory, so the
    // list is looked for in macs within the scratch folder.
    folder.write("ids.txt", "offset 4\nformat mac\nlist macs/block.txt\n");
    std::filesystem::create_directory(path_of_utf8(folder.path("macs")));
    // Three IDs among things to be skipped: a byte order mark, a comment, a blank line and an
    // indented comment. The second ID has blanks before it and a tab behind it, and the last has
    // no line end but still counts.
    folder.write("macs/block.txt",
                 "\xEF\xBB\xBF# block A\r\n00:1B:44:11:3A:B7\r\n\r\n  00-1b-44-11-3a-00\t\r\n"
                 "  # retired\r\n02:00:00:00:00:01");

    const result<unit_id_file> file = read_unit_id_file(folder.path("ids.txt"));
    ASSERT_TRUE(file.ok()) << file.error().message;
    // Skipped lines take no index, so the six lines leave the indices 0 to 2.
    EXPECT_EQ(file->ids.last_index(), 2u);
    // The list's order is kept, not sorted: B7 stays before 00. The second address was written in
    // lower case with dashes and comes back in the text form, upper case with colons; index_of
    // below finds it by that form.
    EXPECT_EQ(
        first_ids(file->ids, 3),
        (std::vector<std::string>{"00:1B:44:11:3A:B7", "00:1B:44:11:3A:00", "02:00:00:00:00:01"}));
    EXPECT_EQ(file->ids.index_of("00:1B:44:11:3A:00"), 1u);
    EXPECT_EQ(file->ids.bytes_at(0), (std::vector<uint8_t>{0x00, 0x1B, 0x44, 0x11, 0x3A, 0xB7}));
    // The journal is named after the ID file and not after the list.
    EXPECT_EQ(file->journal_path, folder.path("ids.txt") + ".journal");
}

// Listed texts are not treated as numbers. A counter under text:8 turns 100231 into 00100231, but
// a listed text gets no leading zeros; its bytes are filled up behind instead.
TEST(IdFile, TakesTextIdsAsWrittenAndPadsThem) {
    const scratch_folder folder;
    folder.write("ids.txt", "offset 0\nformat text:8\nlist keys.txt\n");
    // 0001 and 1 would be duplicates as numbers, but as texts they are two IDs. 12345678 fills the
    // eight bytes exactly, and the blank within K 2! belongs to the ID.
    folder.write("keys.txt", "K-1\nK 2!\n12345678\n0001\n1\n");

    const result<unit_id_file> file = read_unit_id_file(folder.path("ids.txt"));
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(first_ids(file->ids, 9),
              (std::vector<std::string>{"K-1", "K 2!", "12345678", "0001", "1"}));
    // Four characters leave four of the eight bytes to be filled with zeros, which the text form
    // does not show.
    EXPECT_EQ(file->ids.bytes_at(1), (std::vector<uint8_t>{'K', ' ', '2', '!', 0, 0, 0, 0}));
    // Index 4 and not 3: the match is by exact text, so the 0001 before it is passed over.
    EXPECT_EQ(file->ids.index_of("1"), 4u);
    // A counter would write 1 this way under text:8, but in a list the padded form is a different
    // ID.
    EXPECT_EQ(file->ids.index_of("00000001"), std::nullopt);
}

// A fault in an entry names the list's path and the line within the list. A fault of the list as a
// whole, when it is empty, does not exist or is a folder, has no such line and names the ID file
// at its list key.
TEST(IdFile, NamesTheFaultsOfItsListByTheListsLine) {
    const scratch_folder folder;
    std::filesystem::create_directory(path_of_utf8(folder.path("folder")));
    const std::string list = folder.path("list.txt");
    const struct {
        std::string format;
        std::string list_line;  // the list key's value
        // Written in each row, also where the list key names something else and this file plays no
        // part.
        std::string content;    // of list.txt
        // Duplicates are found by the ID and not by its spelling: 0x1 equals 1, and a MAC address
        // with dashes equals the one with colons, while the message quotes the entry as written.
        // AB with a blank behind it is trimmed first and then equals AB. The two bytes C3 A4 are
        // within the length of text:4 but are not ASCII.
        std::string message;
    } cases[] = {
        {"u16le", "list.txt", "1\n2\n# old\n0x1\n",
         "ERROR: " + list + ":4: 0x1 is given on line 1 already"},
        {"mac", "list.txt", "00:1B:44:11:3A:B7\n00-1b-44-11-3a-b7\n",
         "ERROR: " + list + ":2: 00-1b-44-11-3a-b7 is given on line 1 already"},
        {"text:4", "list.txt", "AB\nAB \n", "ERROR: " + list + ":2: AB is given on line 1 already"},
        {"u16le", "list.txt", "1\n70000\n",
         "ERROR: " + list +
             ":2: 70000 does not fit u16le (a number from 0 to 65535, decimal or 0x "
             "hex)"},
        {"text:4", "list.txt", "ABCDE\n",
         "ERROR: " + list + ":1: ABCDE does not fit text:4 (1 to 4 printable ASCII characters)"},
        {"text:4", "list.txt", "\xC3\xA4\n",
         "ERROR: " + list + ":1: \xC3\xA4 does not fit text:4 (1 to 4 printable ASCII characters)"},
        {"u16le", "list.txt", "# none yet\n\n",
         "ERROR: " + folder.path("ids.txt") + ":3: the list " + list + " holds no ID"},
        {"u16le", "missing.txt", "",
         "ERROR: " + folder.path("ids.txt") + ":3: cannot read the list " +
             folder.path("missing.txt") + ": " + reason_of(NO_SUCH_FILE)},
        {"u16le", "folder", "",
         "ERROR: " + folder.path("ids.txt") + ":3: cannot read the list " + folder.path("folder") +
             ": " + reason_of(IS_A_FOLDER)},
    };
    for (const auto& c : cases) {
        folder.write("ids.txt", "offset 0\nformat " + c.format + "\nlist " + c.list_line + "\n");
        folder.write("list.txt", c.content);
        const result<unit_id_file> file = read_unit_id_file(folder.path("ids.txt"));
        ASSERT_FALSE(file.ok()) << c.content;
        EXPECT_EQ(file.error().status, -2);
        EXPECT_EQ(file.error().message, c.message);
    }
}

// Every entry has to be checked against those before it. Done pair by pair, that would be about 5
// billion comparisons for this list, so a slow duplicate check shows here as a long run.
TEST(IdFile, TakesAListOfAHundredThousandMacAddresses) {
    const scratch_folder folder;
    std::string list;
    // Steps of 3 keep the addresses distinct but not consecutive. The last adds 99999 * 3 =
    // 299997, which is 0x493DD, hence the 02:00:00:04:93:DD looked up below.
    for (uint64_t number = 0; number < 100000; ++number) {
        list += id_number_text(*parse_id_format("mac"), 0x020000000000 + number * 3) + "\r\n";
    }
    folder.write("macs.txt", list);
    folder.write("ids.txt", "offset 0\nformat mac\nlist macs.txt\n");
    const result<unit_id_file> file = read_unit_id_file(folder.path("ids.txt"));
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(file->ids.last_index(), 99999u);
    EXPECT_EQ(file->ids.index_of("02:00:00:04:93:DD"), 99999u);
}

// No line was reached, so the message has no line number behind the path, but the status is the
// same -2 as for faults in the contents.
TEST(IdFile, SaysWhenItCannotBeRead) {
    const scratch_folder folder;
    const result<unit_id_file> file = read_unit_id_file(folder.path("missing.txt"));
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().status, -2);
    EXPECT_EQ(file.error().message, "ERROR: Cannot read the unit-ID file " +
                                        folder.path("missing.txt") + ": " +
                                        reason_of(NO_SUCH_FILE));
}

TEST(IdFile, FindsPathsFromItsFolder) {
    // A path without a folder must leave the name bare; putting a slash before it would point to
    // the root.
    EXPECT_EQ(path_beside("ids.txt", "list.txt"), "list.txt");
    EXPECT_EQ(path_beside("line4/ids.txt", "list.txt"), "line4/list.txt");
    // The .. stays in the path. Folding line4/.. away could name another file where line4 is a
    // symbolic link.
    EXPECT_EQ(path_beside("line4/ids.txt", "../shared/vk.journal"), "line4/../shared/vk.journal");
    EXPECT_EQ(path_beside("/srv/line4/ids.txt", "/srv/shared/vk.journal"),
              "/srv/shared/vk.journal");
    // The slash of the root has to be kept, or the result would be relative to the working
    // directory.
    EXPECT_EQ(path_beside("/ids.txt", "list.txt"), "/list.txt");
#ifdef _WIN32
    EXPECT_EQ(path_beside("C:\\line4\\ids.txt", "list.txt"), "C:\\line4\\list.txt");
    EXPECT_EQ(path_beside("C:\\line4\\ids.txt", "D:\\ids\\list.txt"), "D:\\ids\\list.txt");
    // A path that begins with two backslashes names a server and share and is absolute, though it
    // has no drive letter.
    EXPECT_EQ(path_beside("C:\\line4\\ids.txt", "\\\\server\\share\\vk.journal"),
              "\\\\server\\share\\vk.journal");
    // C: without a backslash means the current folder of that drive. Adding a separator would turn
    // it into the drive's root.
    EXPECT_EQ(path_beside("C:ids.txt", "list.txt"), "C:list.txt");
    EXPECT_EQ(path_beside("line4/ids.txt", "C:\\ids\\list.txt"), "C:\\ids\\list.txt");
#endif
}

}  // namespace
