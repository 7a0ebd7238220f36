// Regular files read in pieces by their UTF-8 path, and what is refused without being opened.
#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "error_codes.h"
#include "result_checks.h"
#include "scratch_folder.h"

namespace {

// The file's bytes as read, and the pieces' sizes.
result<void, failure_reason> read_all(const std::string& path, std::string& text,
                                      std::vector<size_t>& pieces) {
    return read_regular_file(path, [&](std::string_view piece) {
        text.append(piece);
        pieces.push_back(piece.size());
    });
}

TEST(RegularFile, HandsOnEveryByteInPieces) {
    const scratch_folder folder;
    const struct {
        std::string name;
        std::string content;
    } cases[] = {
        {"empty.jsonl", ""},
        {"bytes.jsonl", std::string("a\0b\xFF\r\n", 6)},
        {"three_pieces.jsonl", std::string(2 * REGULAR_FILE_PIECE + 17, 'x')},
        // A name outside any narrow code page, so that Windows opens it by its wide path.
        {"\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB \xE6\x97\xA5.jsonl", "named"},
    };
    for (const auto& c : cases) {
        folder.write(c.name, c.content);
        std::string text;
        std::vector<size_t> pieces;
        EXPECT_TRUE(succeeded(read_all(folder.path(c.name), text, pieces))) << c.name;
        EXPECT_TRUE(text == c.content) << c.name << " read as " << text.size() << " bytes";
        for (const size_t size : pieces) {
            EXPECT_GT(size, 0u) << c.name;
            EXPECT_LE(size, REGULAR_FILE_PIECE) << c.name;
        }
    }
}

TEST(RegularFile, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    const scratch_folder folder;
    std::filesystem::create_directory(path_of_utf8(folder.path("folder")));
    struct refusal {
        std::string path;
        std::string reason;
    };
    std::vector<refusal> cases = {
        {folder.path("missing.jsonl"), reason_of(NO_SUCH_FILE)},
        {folder.path("missing_folder/log.jsonl"), reason_of(NO_SUCH_FOLDER)},
        {folder.path("folder"), NOT_A_REGULAR_FILE},
    };
#ifdef _WIN32
    cases.push_back({"NUL", NOT_A_REGULAR_FILE});
#else
    // Opened, a FIFO without a writer would hold the reader.
    ASSERT_EQ(mkfifo(folder.path("fifo").c_str(), 0600), 0);
    cases.push_back({folder.path("fifo"), NOT_A_REGULAR_FILE});
    cases.push_back({"/dev/null", NOT_A_REGULAR_FILE});
#endif
    for (const auto& c : cases) {
        std::string text;
        std::vector<size_t> pieces;
        EXPECT_EQ(reason_of_failure(read_all(c.path, text, pieces)), c.reason) << c.path;
        EXPECT_EQ(text, "") << c.path;
    }
}

}  // namespace
