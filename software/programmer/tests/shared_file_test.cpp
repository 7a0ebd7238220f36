// A file that programs share: opened for reading and appending, read from an offset up to a
// length, each record at the end on a line of its own; and the bytes of its lock range held one
// by one.
#include "platform/shared_file.h"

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

std::unique_ptr<shared_file> open_shared(const std::string& path) {
    result<std::unique_ptr<shared_file>, failure_reason> file = shared_file::open(path);
    EXPECT_TRUE(succeeded(file)) << path;
    return file ? std::move(file.value()) : nullptr;
}

std::string read_all(const shared_file& file, uint64_t offset, size_t most = 1 << 20) {
    const result<std::string, failure_reason> bytes = file.read_from(offset, most);
    EXPECT_TRUE(succeeded(bytes));
    return bytes ? bytes.value() : "";
}

TEST(SharedFile, ReadsFromAnOffsetAndAppendsEachRecordOnALineOfItsOwn) {
    const scratch_folder folder;
    const std::string name = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.journal";
    const std::unique_ptr<shared_file> file = open_shared(folder.path(name));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_all(*file, 0), "");

    EXPECT_TRUE(succeeded(write_record_at_end(file->native(), "first\n", true)));
    EXPECT_TRUE(succeeded(flush_to_disk(file->native())));
    // Another program's record cut short, then one more from this one.
    folder.write(name, folder.read(name) + "cut sh");
    EXPECT_TRUE(succeeded(write_record_at_end(file->native(), "second\n", true)));
    EXPECT_EQ(folder.read(name), "first\ncut sh\nsecond\n");
    EXPECT_EQ(read_all(*file, 0), "first\ncut sh\nsecond\n");
    EXPECT_EQ(read_all(*file, 6), "cut sh\nsecond\n");
    EXPECT_EQ(read_all(*file, 100), "");

    // Beyond one piece of the reading loop.
    const std::string long_record = std::string(200000, 'x') + "\n";
    EXPECT_TRUE(succeeded(write_record_at_end(file->native(), long_record, true)));
    EXPECT_EQ(read_all(*file, 20), long_record);
    EXPECT_EQ(read_all(*file, 20, 150000), long_record.substr(0, 150000)) << "at most";
    EXPECT_EQ(read_all(*file, 20 + 150000, 150000), long_record.substr(150000));
    // Opened again, it keeps what it holds.
    EXPECT_EQ(read_all(*open_shared(folder.path(name)), 0).size(), 20 + long_record.size());
}

TEST(SharedFile, RefusesWhatIsNoRegularFile) {
    const scratch_folder folder;
    std::filesystem::create_directory(path_of_utf8(folder.path("folder")));
    EXPECT_EQ(reason_of_failure(shared_file::open(folder.path("folder"))), reason_of(IS_A_FOLDER));
    EXPECT_EQ(reason_of_failure(shared_file::open(folder.path("missing/journal"))),
              reason_of(NO_SUCH_FOLDER));
#ifndef _WIN32
    ASSERT_EQ(mkfifo(folder.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(reason_of_failure(shared_file::open(folder.path("fifo"))), NOT_A_REGULAR_FILE)
        << "without waiting";
#endif
}

TEST(SharedFile, LocksEachByteOfTheRangeForOneOpenFile) {
    const scratch_folder folder;
    const std::unique_ptr<shared_file> first = open_shared(folder.path("journal"));
    const std::unique_ptr<shared_file> second = open_shared(folder.path("journal"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const uint64_t byte = LOCK_RANGE_OFFSET + 7;
    ASSERT_EQ(value_of(try_lock_byte(first->native(), byte)), lock_outcome::held);
    EXPECT_EQ(value_of(try_lock_byte(second->native(), byte)), lock_outcome::busy);
    // Its neighbours and the agreed byte stay free.
    EXPECT_EQ(value_of(try_lock_byte(second->native(), byte + 1)), lock_outcome::held);
    file_lock agreed;
    EXPECT_EQ(value_of(agreed.take(second->native(), {})), lock_outcome::held);
    agreed.release(second->native());
#ifdef _WIN32
    EXPECT_EQ(value_of(try_lock_byte(first->native(), byte)), lock_outcome::busy);
#else
    EXPECT_EQ(value_of(try_lock_byte(first->native(), byte)), lock_outcome::held);
#endif
    unlock_byte(first->native(), byte);
    EXPECT_EQ(value_of(try_lock_byte(second->native(), byte)), lock_outcome::held);
}

}  // namespace
