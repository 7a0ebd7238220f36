// Records appended to a shared file: created or continued, whole among other writers and after a
// record cut short, always to the file that the path names, and the reasons when the file cannot
// be opened.
#include "platform/append_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "error_codes.h"
#include "result_checks.h"
#include "scratch_folder.h"

namespace {

std::unique_ptr<append_file> open_file(const std::string& path) {
    result<std::unique_ptr<append_file>, failure_reason> file = append_file::open(path);
    EXPECT_TRUE(succeeded(file)) << path;
    return file ? std::move(file.value()) : nullptr;
}

TEST(AppendFile, CreatesTheFileAndAppendsEachRecord) {
    const scratch_folder folder;
    // A name outside any narrow code page, so that Windows opens it by its wide path.
    const std::string name = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB \xE6\x97\xA5.log";
    const std::unique_ptr<append_file> file = open_file(folder.path(name));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(path_of_utf8(folder.path(name))));
    EXPECT_EQ(folder.read(name), "");

    EXPECT_TRUE(succeeded(file->append("{\"counter\": 1}\n")));
    // Readable by others while it is open, each record there as soon as it was appended.
    EXPECT_EQ(folder.read(name), "{\"counter\": 1}\n");
    EXPECT_TRUE(succeeded(file->append("")));
    EXPECT_TRUE(succeeded(file->append("{\"counter\": 2}\n")));
    EXPECT_EQ(folder.read(name), "{\"counter\": 1}\n{\"counter\": 2}\n");
}

TEST(AppendFile, KeepsWhatTheFileHeldAndWritesBehindOtherWriters) {
    const scratch_folder folder;
    folder.write("production.log", "earlier run\n");
    const std::unique_ptr<append_file> first = open_file(folder.path("production.log"));
    const std::unique_ptr<append_file> second = open_file(folder.path("production.log"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_TRUE(succeeded(first->append("first A\n")));
    EXPECT_TRUE(succeeded(second->append("second A\n")));
    EXPECT_TRUE(succeeded(first->append("first B\n")));
    EXPECT_EQ(folder.read("production.log"), "earlier run\nfirst A\nsecond A\nfirst B\n");
}

// A log rotated by hand or by a tool between two records: the second goes to the path.
TEST(AppendFile, TheNextRecordGoesToTheFileThatThePathNamesThen) {
    const struct {
        const char* what;
        std::function<void(const scratch_folder&)> change;
        std::string at_path;  // what the path holds after the next two records
        std::string moved;    // and the old file under its new name, if any
        // Windows refuses to replace a file that is open. Wine keeps a deleted file under its
        // name until its last handle closes, and does not tell that handle that the file is
        // going, as Windows does; the end-to-end tests delete the log under wine's feet.
        bool on_windows;
    } cases[] = {
        {"renamed",
         [](const scratch_folder& folder) {
             std::filesystem::rename(path_of_utf8(folder.path("production.log")),
                                     path_of_utf8(folder.path("production.log.1")));
         },
         "B\nC\n", "A\n", true},
        {"deleted",
         [](const scratch_folder& folder) {
             std::filesystem::remove(path_of_utf8(folder.path("production.log")));
         },
         "B\nC\n", "", false},
        {"replaced by another file",
         [](const scratch_folder& folder) {
             folder.write("other.log", "other\n");
             std::filesystem::rename(path_of_utf8(folder.path("other.log")),
                                     path_of_utf8(folder.path("production.log")));
         },
         "other\nB\nC\n", "", false},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        if (!c.on_windows) {
            continue;
        }
#endif
        const scratch_folder folder;
        const std::unique_ptr<append_file> file = open_file(folder.path("production.log"));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(succeeded(file->append("A\n"))) << c.what;
        c.change(folder);
        EXPECT_TRUE(succeeded(file->append("B\n"))) << c.what;
        EXPECT_TRUE(succeeded(file->append("C\n"))) << c.what;
        EXPECT_EQ(folder.read("production.log"), c.at_path) << c.what;
        EXPECT_EQ(folder.read("production.log.1"), c.moved) << c.what;
    }
}

// A record cut short by a full disk or a power cut leaves the file without its last line feed.
TEST(AppendFile, ARecordStartsOnALineOfItsOwnWhateverTheFileEndsIn) {
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"", "{\"counter\": 2}\n"},
        {"{\"counter\": 1}\n", "{\"counter\": 1}\n{\"counter\": 2}\n"},
        {"{\"counter\": 1}\n{\"coun", "{\"counter\": 1}\n{\"coun\n{\"counter\": 2}\n"},
        {"\n\n", "\n\n{\"counter\": 2}\n"},
    };
    for (const auto& c : cases) {
        const scratch_folder folder;
        folder.write("production.log", c.before);
        const std::unique_ptr<append_file> file = open_file(folder.path("production.log"));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(succeeded(file->append("{\"counter\": 2}\n"))) << c.before;
        EXPECT_EQ(folder.read("production.log"), c.after) << c.before;
    }
}

#ifndef _WIN32
// What the child of the next test reports by its exit status.
enum child_result {
    CHILD_DONE,
    CHILD_NOT_OPENED,
    CHILD_FIRST_FAILED,
    CHILD_NOT_CUT,
    CHILD_THIRD_FAILED
};

// The kernel cuts a write short at the file size limit and fails the rest, as a full disk does:
// the part that fitted stays, and the next record, once there is room, is whole on a line of its
// own. In a child process, whose limit is its own.
TEST(AppendFile, ARecordCutShortByTheFileSystemLeavesTheNextOneWhole) {
    const scratch_folder folder;
    const std::string path = folder.path("production.log");
    const std::string first = "{\"counter\": 1}\n";
    const std::string second = "{\"counter\": 2, \"message\": \"" + std::string(200, 'x') + "\"}\n";
    const std::string third = "{\"counter\": 3}\n";
    constexpr size_t fitting = 20;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1000) {
        GTEST_SKIP() << "a file size limit of " << limit.rlim_max << " bytes already";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const result<std::unique_ptr<append_file>, failure_reason> opened = append_file::open(path);
        if (!opened) {
            _exit(CHILD_NOT_OPENED);
        }
        append_file& file = *opened.value();
        if (!file.append(first)) {
            _exit(CHILD_FIRST_FAILED);
        }
        rlimit small = limit;
        small.rlim_cur = first.size() + fitting;
        setrlimit(RLIMIT_FSIZE, &small);
        if (reason_of_failure(file.append(second)) != reason_of(EFBIG)) {
            _exit(CHILD_NOT_CUT);
        }
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(file.append(third) ? CHILD_DONE : CHILD_THIRD_FAILED);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), CHILD_DONE);
    EXPECT_EQ(folder.read("production.log"), first + second.substr(0, fitting) + "\n" + third);
}
#endif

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
        EXPECT_EQ(reason_of_failure(append_file::open(c.path)), reason_of(c.code)) << c.path;
    }
}

// A record that tells its writer and number, long enough for some to span several pages.
std::string record_of(int writer, int number) {
    std::string record = "writer " + std::to_string(writer) + " record " + std::to_string(number);
    record += ' ';
    record.append(static_cast<size_t>(number * 61 % 6000), static_cast<char>('a' + writer));
    return record + "\n";
}

// The files that the writers' records went to, oldest first, as one text.
std::string rotated_files(const scratch_folder& folder, int rotations) {
    std::string all;
    for (int n = 1; n <= rotations; ++n) {
        all += folder.read("production.log." + std::to_string(n));
    }
    return all + folder.read("production.log");
}

// Renames the log away each time a writer has put something in it, until `done`; returns how often.
int rotate_while(const scratch_folder& folder, const std::atomic<bool>& done) {
    const std::filesystem::path path = path_of_utf8(folder.path("production.log"));
    int rotations = 0;
    while (!done) {
        std::error_code ignored;
        if (std::filesystem::file_size(path, ignored) > 0 && rotations < 20) {
            std::error_code failed;
            std::filesystem::rename(
                path, path_of_utf8(folder.path("production.log." + std::to_string(rotations + 1))),
                failed);
            // Wine refuses a rename now and then while the file is written; a rotation tries again.
            rotations += failed ? 0 : 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return rotations;
}

TEST(AppendFile, WritersAppendingAtOnceLoseAndTearNoRecord) {
    constexpr int writers = 4;
    constexpr int records = 100;
    // Also while the log is renamed away again and again, as a rotation does.
    for (const bool rotating : {false, true}) {
        const scratch_folder folder;
        const std::string path = folder.path("production.log");
        // Two writers with a file each, as two programs have, and two sharing one, as threads
        // of one program may.
        const std::unique_ptr<append_file> shared = open_file(path);
        ASSERT_NE(shared, nullptr);
        std::vector<std::thread> threads;
        for (int writer = 0; writer < writers; ++writer) {
            threads.emplace_back([&, writer] {
                std::unique_ptr<append_file> own = writer < 2 ? open_file(path) : nullptr;
                append_file& file = own != nullptr ? *own : *shared;
                for (int number = 0; number < records; ++number) {
                    EXPECT_TRUE(succeeded(file.append(record_of(writer, number))));
                }
            });
        }
        std::atomic<bool> done{false};
        int rotations = 0;
        std::thread rotator([&] { rotations = rotating ? rotate_while(folder, done) : 0; });
        for (std::thread& thread : threads) {
            thread.join();
        }
        done = true;
        rotator.join();

        std::istringstream lines(rotated_files(folder, rotations));
        std::map<int, int> next_of_writer;
        std::string line;
        int total = 0;
        while (std::getline(lines, line)) {
            int writer = -1;
            int number = -1;
            std::string word;
            std::istringstream(line) >> word >> writer >> word >> number;
            ASSERT_TRUE(writer >= 0 && writer < writers && number >= 0 && number < records)
                << rotations << " rotations, line " << total + 1 << ": " << line.substr(0, 40);
            ASSERT_EQ(line + "\n", record_of(writer, number))
                << rotations << " rotations, line " << total + 1;
            // Each writer's records come in the order it appended them.
            ASSERT_EQ(number, next_of_writer[writer]) << rotations << ": " << line.substr(0, 40);
            ++next_of_writer[writer];
            ++total;
        }
        EXPECT_EQ(total, writers * records) << rotations << " rotations";
        for (int writer = 0; writer < writers; ++writer) {
            EXPECT_EQ(next_of_writer[writer], records) << "writer " << writer;
        }
    }
}

}  // namespace
