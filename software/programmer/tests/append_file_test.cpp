// Records appended to a shared file: created or continued, whole among other writers, and the
// reasons when the file cannot be opened.
#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "error_codes.h"
#include "scratch_folder.h"

namespace {

std::unique_ptr<append_file> open_file(const std::string& path) {
    std::string reason;
    std::unique_ptr<append_file> file = append_file::open(path, reason);
    EXPECT_NE(file, nullptr) << path << ": " << reason;
    EXPECT_EQ(reason, "") << path;
    return file;
}

TEST(AppendFile, CreatesTheFileAndAppendsEachRecord) {
    const scratch_folder folder;
    // A name outside any narrow code page, so that Windows opens it by its wide path.
    const std::string name = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB \xE6\x97\xA5.log";
    const std::unique_ptr<append_file> file = open_file(folder.path(name));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(path_of_utf8(folder.path(name))));
    EXPECT_EQ(folder.read(name), "");

    EXPECT_EQ(file->append("{\"counter\": 1}\n"), "");
    // Readable by others while it is open, each record there as soon as it was appended.
    EXPECT_EQ(folder.read(name), "{\"counter\": 1}\n");
    EXPECT_EQ(file->append(""), "");
    EXPECT_EQ(file->append("{\"counter\": 2}\n"), "");
    EXPECT_EQ(folder.read(name), "{\"counter\": 1}\n{\"counter\": 2}\n");
}

TEST(AppendFile, KeepsWhatTheFileHeldAndWritesBehindOtherWriters) {
    const scratch_folder folder;
    folder.write("production.log", "earlier run\n");
    const std::unique_ptr<append_file> first = open_file(folder.path("production.log"));
    const std::unique_ptr<append_file> second = open_file(folder.path("production.log"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(first->append("first A\n"), "");
    EXPECT_EQ(second->append("second A\n"), "");
    EXPECT_EQ(first->append("first B\n"), "");
    EXPECT_EQ(folder.read("production.log"), "earlier run\nfirst A\nsecond A\nfirst B\n");
}

TEST(AppendFile, RefusesAPathItCannotOpenWithTheReason) {
    const scratch_folder folder;
    std::filesystem::create_directory(path_of_utf8(folder.path("folder")));
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {folder.path("folder"), IS_A_FOLDER},
        {folder.path("missing_folder/production.log"), NO_SUCH_FOLDER},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(append_file::open(c.path, reason), nullptr) << c.path;
        EXPECT_EQ(reason, reason_of(c.code)) << c.path;
    }
}

// A record that tells its writer and number, long enough for some to span several pages.
std::string record_of(int writer, int number) {
    std::string record = "writer " + std::to_string(writer) + " record " + std::to_string(number);
    record += ' ';
    record.append(static_cast<size_t>(number * 61 % 6000), static_cast<char>('a' + writer));
    return record + "\n";
}

TEST(AppendFile, WritersAppendingAtOnceLoseAndTearNoRecord) {
    const scratch_folder folder;
    const std::string path = folder.path("production.log");
    constexpr int writers = 4;
    constexpr int records = 100;
    // Two writers with a file each, as two programs have, and two sharing one, as threads of
    // one program may.
    const std::unique_ptr<append_file> shared = open_file(path);
    ASSERT_NE(shared, nullptr);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            std::unique_ptr<append_file> own = writer < 2 ? open_file(path) : nullptr;
            append_file& file = own != nullptr ? *own : *shared;
            for (int number = 0; number < records; ++number) {
                EXPECT_EQ(file.append(record_of(writer, number)), "");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::istringstream lines(folder.read("production.log"));
    std::map<int, int> next_of_writer;
    std::string line;
    int total = 0;
    while (std::getline(lines, line)) {
        int writer = -1;
        int number = -1;
        std::string word;
        std::istringstream(line) >> word >> writer >> word >> number;
        ASSERT_TRUE(writer >= 0 && writer < writers && number >= 0 && number < records)
            << "line " << total + 1 << ": " << line.substr(0, 40);
        ASSERT_EQ(line + "\n", record_of(writer, number)) << "line " << total + 1;
        // Each writer's records come in the order it appended them.
        ASSERT_EQ(number, next_of_writer[writer]) << line.substr(0, 40);
        ++next_of_writer[writer];
        ++total;
    }
    EXPECT_EQ(total, writers * records);
    for (int writer = 0; writer < writers; ++writer) {
        EXPECT_EQ(next_of_writer[writer], records) << "writer " << writer;
    }
}

}  // namespace
