// Image file reading: word padding, interrupted and short reads.
#include "image/image_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks that reading an image file yields whole four-byte words, the last one completed by zeros,
// even when single reads are interrupted, short or failing. The expected bytes come from pattern()
// and padded_pattern(), and stream_all() drains a FILE chunk by chunk until it ends or fails.
// Tests on disk use the ImageFile fixture, whose one path is written by write() and removed after
// each test. Under glibc, scripted_source stands behind a FILE instead, so a test decides what
// each read delivers.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return bytes;
}

// The bytes the board receives for an image of `pattern(size)`: whole words, zero-padded.
std::vector<uint8_t> padded_pattern(size_t size) {
    std::vector<uint8_t> bytes = pattern(size);
    // For 5 bytes image_words gives 2, so the vector grows to 8 bytes, the last three of them
    // zeros.
    bytes.resize(image_words(size) * 4, 0);
    return bytes;
}

class ImageFile : public ::testing::Test {
protected:
    std::filesystem::path write(const std::vector<uint8_t>& bytes) {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before a test opens it by the returned path.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path_;
    }
    // Removing a path that was never written only returns false, so tests that skip write() end
    // normally too.
    void TearDown() override { std::filesystem::remove(path_); }

    // A parameterized test's name contains a slash, which would act as a folder separator here;
    // hashing it leaves digits only. The random number keeps test programs that run at once on
    // different files.
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() /
        ("image_test_" +
         std::to_string(std::hash<std::string>{}(
             ::testing::UnitTest::GetInstance()->current_test_info()->name())) +
         "_" + std::to_string(std::random_device{}()));
};

// Reads the whole file as the streaming loop does: the chunks' word counts and the bytes sent.
struct streamed {
    std::vector<int> words;
    std::vector<uint8_t> bytes;
};

// The count that ends the loop is recorded as well: 0 at the end of the file, -1 after a failed
// read. Only chunks with a positive count add bytes.
streamed stream_all(FILE* file) {
    streamed result;
    uint8_t chunk[CHUNK_SIZE];
    for (;;) {
        const int words = read_image_chunk(file, chunk);
        result.words.push_back(words);
        if (words <= 0) {
            return result;
        }
        result.bytes.insert(result.bytes.end(), chunk, chunk + words * 4);
    }
}

struct padding_case {
    // The file's own size in bytes, before padding.
    size_t size;
    // The expected return values of successive chunk reads, including the final 0.
    std::vector<int> chunk_words;
};

class Padding : public ImageFile, public ::testing::WithParamInterface<padding_case> {};

TEST_P(Padding, SendsWholeWordsCompletedByZeros) {
    const auto [size, chunk_words] = GetParam();
    const std::vector<uint8_t> content = pattern(size);
    const image_file file = open_image_file(write(content).string().c_str());
    ASSERT_NE(file, nullptr);
    uint64_t length = 0;
    ASSERT_TRUE(image_length(file.get(), length));
    EXPECT_EQ(length, size);
    // Streaming has to begin at the first byte, so the file is rewound after it was measured.
    ASSERT_TRUE(rewind_image(file.get()));

    const streamed sent = stream_all(file.get());
    EXPECT_EQ(sent.words, chunk_words);
    EXPECT_EQ(sent.bytes, padded_pattern(size));
}

// The sizes lie around the borders of a word and of a 4096-byte chunk. For 5002 bytes the first
// chunk takes 4096, which is 1024 words; the 906 left are 226 words and two bytes, hence 227.
INSTANTIATE_TEST_SUITE_P(Sizes, Padding,
                         ::testing::Values(padding_case{1, {1, 0}}, padding_case{4, {1, 0}},
                                           padding_case{5, {2, 0}}, padding_case{7, {2, 0}},
                                           padding_case{4096, {1024, 0}},
                                           padding_case{4097, {1024, 1, 0}},
                                           padding_case{5002, {1024, 227, 0}},
                                           padding_case{8192, {1024, 1024, 0}}));

TEST(ImageWords, RoundsUpWithoutOverflowAtTheLimit) {
    EXPECT_EQ(image_words(0), 0u);
    EXPECT_EQ(image_words(5), 2u);
    // 606208 words are 2424832 bytes. One byte less leaves a partial last word, which still counts
    // as a whole one.
    EXPECT_EQ(image_words(MAX_IMAGE_SIZE), 606208u);
    EXPECT_EQ(image_words(MAX_IMAGE_SIZE - 1), 606208u);
}

TEST_F(ImageFile, RefusesAFolderAndAMissingFile) {
    // On some systems fopen opens a folder for reading and only the reads fail, so the refusal has
    // to come from the opening itself.
    EXPECT_EQ(open_image_file(std::filesystem::temp_directory_path().string().c_str()), nullptr);
    EXPECT_EQ(open_image_file((path_.string() + ".missing").c_str()), nullptr);
}

#ifdef _WIN32
TEST_F(ImageFile, OpensANameOutsideTheAnsiCodePageByItsUtf8Path) {
    for (const char* name : {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin",
                             "\xE5\x9B\xBA\xE4\xBB\xB6.bin", "\xC5\x81ukasz.bin"}) {
        const std::string utf8 = path_.string() + "_" + name;
        // Through char8_t the path takes the bytes as UTF-8. A plain char string would be read in
        // the active code page and name another file.
        const std::filesystem::path path(
            std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
        std::ofstream(path, std::ios::binary) << "abcde";
        image_file file = open_image_file(utf8.c_str());
        EXPECT_NE(file, nullptr) << name;
        uint64_t length = 0;
        // The null check comes first, so a refused name fails its expectation without a null file
        // being measured, and the loop still removes the file.
        EXPECT_TRUE(file != nullptr && image_length(file.get(), length) && length == 5) << name;
        // Windows normally refuses to delete a file that is open, so it is closed before the
        // removal.
        file.reset();
        std::filesystem::remove(path);
    }
}
#else
// Opening a FIFO for reading would wait for a writer, so the test would hang if it were opened.
TEST_F(ImageFile, RefusesAFifoAndADeviceWithoutOpeningThem) {
    const std::string fifo = path_.string() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(open_image_file(fifo.c_str()), nullptr);
    // TearDown removes path_ alone, so the FIFO under its own name is removed here.
    std::filesystem::remove(fifo);
    EXPECT_EQ(open_image_file("/dev/null"), nullptr);
}

TEST_F(ImageFile, FollowsALinkToARegularFile) {
    write(pattern(5));
    const std::filesystem::path link = path_.string() + ".link";
    std::filesystem::create_symlink(path_, link);
    const image_file file = open_image_file(link.string().c_str());
    // The open file no longer needs the link. Removing it before the assertion leaves nothing
    // behind if that fails.
    std::filesystem::remove(link);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(stream_all(file.get()).bytes, padded_pattern(5))
        << "read blocking, as a file is read";
}
#endif

#ifdef __GLIBC__
// A FILE whose reads are scripted: each entry delivers at most that many bytes, or fails with the
// given errno when negative. After the script, reads deliver freely.
struct scripted_source {
    std::vector<uint8_t> bytes;
    // Offset in bytes of the next byte to deliver.
    size_t position = 0;
    std::vector<long> script;
    // Index of the next script entry; a failing entry is used up too, so the repeated read meets
    // the one after it.
    size_t step = 0;
    int reads = 0;
};

// Follows the contract of a cookie read: the number of bytes delivered, 0 at the end, or -1 with
// errno set.
ssize_t scripted_read(void* cookie, char* buffer, size_t size) {
    auto& source = *static_cast<scripted_source*>(cookie);
    ++source.reads;
    size_t limit = size;
    if (source.step < source.script.size()) {
        const long entry = source.script[source.step++];
        if (entry < 0) {
            errno = static_cast<int>(-entry);
            return -1;
        }
        limit = std::min(limit, static_cast<size_t>(entry));
    }
    // Once all bytes are delivered this is 0, which stdio takes as the end of the file.
    const size_t n = std::min(limit, source.bytes.size() - source.position);
    std::memcpy(buffer, source.bytes.data() + source.position, n);
    source.position += n;
    return static_cast<ssize_t>(n);
}

// The FILE keeps a pointer to the source, so the source must outlive it; the tests close the FILE
// first.
FILE* open_scripted(scripted_source& source) {
    cookie_io_functions_t functions{};
    functions.read = scripted_read;
    FILE* file = fopencookie(&source, "rb", functions);
    // Unbuffered, so each read of the image code reaches the script.
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

TEST(ScriptedReads, InterruptedReadsAreRepeatedSilently) {
    // The 4101 bytes need a second chunk of 5 bytes, sent as 8. The first read is interrupted, the
    // next gives at most 1000 bytes, and two more interruptions follow in a row.
    scripted_source source{pattern(4101), 0, {-EINTR, 1000, -EINTR, -EINTR}};
    FILE* file = open_scripted(source);
    const streamed sent = stream_all(file);
    std::fclose(file);
    EXPECT_EQ(sent.bytes, padded_pattern(4101));
    EXPECT_EQ(sent.words.back(), 0);
}

TEST(ScriptedReads, ShortReadsStillGiveWholeWords) {
    // Every read delivers a byte or three: the padding loop must fetch the rest of each word.
    std::vector<long> script(3000);
    // The 3000 entries allow up to 6000 bytes, enough to keep the reads short through all 5002.
    for (size_t i = 0; i < script.size(); ++i) {
        script[i] = i % 2 == 0 ? 1 : 3;
    }
    scripted_source source{pattern(5002), 0, script};
    FILE* file = open_scripted(source);
    const streamed sent = stream_all(file);
    std::fclose(file);
    EXPECT_EQ(sent.bytes, padded_pattern(5002));
}

TEST(ScriptedReads, FailedReadsAreReported) {
    {
        scripted_source source{pattern(100), 0, {-EIO}};
        FILE* file = open_scripted(source);
        uint8_t chunk[CHUNK_SIZE];
        // An error must differ from the 0 that marks the end, or a broken read would pass for a
        // complete image.
        EXPECT_EQ(read_image_chunk(file, chunk), -1);
        std::fclose(file);
    }
    {
        // Completing the last word of a 3-byte chunk fails.
        scripted_source source{pattern(100), 0, {-EIO}};
        FILE* file = open_scripted(source);
        uint8_t chunk[CHUNK_SIZE];
        // Three bytes count as already in the buffer, so one more is needed. Its failed read must
        // not be taken for the end of the file, where a zero would complete the word.
        EXPECT_EQ(read_padded_words(file, 3, chunk + 3), -1);
        std::fclose(file);
    }
}
#endif

}  // namespace
