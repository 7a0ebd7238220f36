// Whole small files read by their UTF-8 path, and the reasons when that fails.
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "error_codes.h"
#include "result_checks.h"
#include "scratch_folder.h"

namespace {

// Each case writes its bytes to a scratch file and reads them back without a limit argument.
// Content of exactly TEXT_FILE_LIMIT bytes must still be accepted; the next test refuses one byte
// more.
TEST(TextFile, ReadsEveryByteAsItIs) {
    const scratch_folder folder;
    const struct {
        std::string name;
        // Kept as a std::string so that a zero byte can stand inside it: "zero.txt" passes the
        // length 4, since a plain literal would end after "a".
        std::string content;
    } cases[] = {
        {"empty.txt", ""},
        {"crlf.txt", "1 A1\r\n2 A2\r\n"},
        {"zero.txt", std::string("a\0b\xFF", 4)},
        // Beyond one piece of the read loop.
        {"long.txt", std::string(10000, 'x') + "end"},
        // A name outside any narrow code page, so that Windows opens it by its wide path.
        {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0 \xE5\x9B\xBA.txt",
         "named"},
        {"at_the_limit.txt", std::string(TEXT_FILE_LIMIT, 'y')},
    };
    for (const auto& c : cases) {
        folder.write(c.name, c.content);
        const result<std::string, failure_reason> text = read_text_file(folder.path(c.name));
        // Ends the test on a failure, because value() below needs a successful result.
        ASSERT_TRUE(succeeded(text)) << c.name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size read, not both contents,
        // which run up to TEXT_FILE_LIMIT bytes.
        EXPECT_TRUE(text.value() == c.content)
            << c.name << " read as " << text.value().size() << " bytes";
    }
}

TEST(TextFile, RefusesWhatItCannotReadWithTheReason) {
    const scratch_folder folder;
    folder.write("too_large.txt", std::string(TEXT_FILE_LIMIT + 1, 'y'));
    std::filesystem::create_directory(path_of_utf8(folder.path("folder")));
    // The two missing paths differ in their parent: "missing.txt" lies in a folder that exists,
    // "missing_folder/slots.txt" does not, and each has its own reason.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.path("too_large.txt"), TEXT_FILE_TOO_LARGE},
        {folder.path("missing.txt"), reason_of(NO_SUCH_FILE)},
        {folder.path("missing_folder/slots.txt"), reason_of(NO_SUCH_FOLDER)},
        {folder.path("folder"), reason_of(IS_A_FOLDER)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason_of_failure(read_text_file(c.path)), c.reason) << c.path;
    }
}

TEST(TextFile, TakesALargerLimitForFilesThatProgramsWrite) {
    const scratch_folder folder;
    // 2 << 20 is 2097152 bytes, the "2 MiB" that the refusal below must name.
    constexpr size_t limit = size_t{2} << 20;
    folder.write("list.txt", std::string(limit, 'z'));
    folder.write("too_large.txt", std::string(limit + 1, 'z'));
    const result<std::string, failure_reason> text = read_text_file(folder.path("list.txt"), limit);
    ASSERT_TRUE(succeeded(text));
    EXPECT_EQ(text.value().size(), limit);
    EXPECT_EQ(reason_of_failure(read_text_file(folder.path("too_large.txt"), limit)),
              "The file is larger than 2 MiB");
    // Ties the constant to the function that words the reason for a given limit, so the two texts
    // cannot drift apart.
    EXPECT_EQ(text_file_too_large(TEXT_FILE_LIMIT), TEXT_FILE_TOO_LARGE);
}

}  // namespace
