// The image held in memory gives every board the chunks that streaming the file gives one board.
#include "image/image_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "platform/sha256.h"

namespace {

// Several builds' tests may run at once.
std::string unique_name(const std::string& stem) {
    return stem + "_" + std::to_string(std::random_device{}()) + ".bin";
}

struct chunks {
    // Return values of successive chunk reads, with the one that ended the reading last.
    std::vector<int> words;
    std::vector<uint8_t> bytes;
};

std::string read_bytes(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on Windows, so the hash is taken over the file's
    // exact bytes.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Serves a source that streams a file and one that points into memory alike, so their results can
// be compared. Reading moves the source on, and a second call gives the chunks again only after a
// rewind.
chunks read_all(image_source& source) {
    chunks result;
    uint8_t chunk[CHUNK_SIZE];
    // The starting 1 only lets the loop begin; each read replaces it.
    for (int words = 1; words > 0;) {
        words = read_source_chunk(source, chunk);
        result.words.push_back(words);
        if (words > 0) {
            result.bytes.insert(result.bytes.end(), chunk, chunk + words * 4);
        }
    }
    return result;
}

TEST(ImageInMemory, GivesTheStreamedChunksExactly) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / unique_name("image_memory_test");
    // The sizes lie below, at and above a word and a 4096-byte chunk; 12288 is exactly three
    // chunks, and 0x250000 is 592 of them.
    for (const size_t size : {1u, 4u, 5u, 4095u, 4096u, 4098u, 5002u, 12288u, 0x250000u}) {
        {
            // The inner scope closes the stream, so all bytes are in the file before it is opened
            // for reading.
            std::ofstream out(path, std::ios::binary);
            for (size_t i = 0; i < size; ++i) {
                // 4096 * 131 is a multiple of 256, so without i / 4096 every chunk would hold the
                // same bytes. With it the first chunk starts with 7 and the second with 8, and a
                // chunk sent twice or out of turn shows.
                out.put(static_cast<char>(i * 131 + i / 4096 + 7));
            }
        }
        image_source streamed{open_image_file(path.string().c_str())};
        ASSERT_NE(streamed.file, nullptr);
        // The streamed chunks are the reference that the copy in memory is compared with.
        const chunks expected = read_all(streamed);
        EXPECT_EQ(streamed.file, nullptr) << "closed after the last chunk";

        const image_file file = open_image_file(path.string().c_str());
        ASSERT_NE(file, nullptr);
        image_in_memory memory;
        EXPECT_EQ(read_image_into_memory(file.get(), size, memory), image_reading::read) << size;
        // The capacity may reach the size rounded up to whole words and no further: 8 for a file
        // of 5 bytes.
        EXPECT_LE(memory.bytes.capacity(), (size + 3) / 4 * 4) << "no more memory than the image";
        EXPECT_EQ(memory.file_bytes, size);
        // The hash of the file's own bytes, not of the zeros that complete its last word.
        sha256_hash file_hash;
        const std::string content = read_bytes(path);
        file_hash.add(reinterpret_cast<const uint8_t*>(content.data()), content.size());
        EXPECT_EQ(memory.sha256, file_hash.hex()) << size;
        const std::vector<uint8_t>& bytes = memory.bytes;
        // Two boards from the same bytes, each from its own position.
        for (int board = 0; board < 2; ++board) {
            // Without a file the source reads through the pointer, so memory must stay alive and
            // unchanged while a source uses it.
            image_source source{nullptr, bytes.data(), bytes.size()};
            const chunks got = read_all(source);
            EXPECT_EQ(got.words, expected.words) << size;
            EXPECT_TRUE(got.bytes == expected.bytes) << size;
            // Another attempt sends the very same chunks again.
            ASSERT_TRUE(rewind_source(source));
            EXPECT_TRUE(read_all(source).bytes == expected.bytes) << size;
        }
    }
    std::filesystem::remove(path);
}

TEST(ImageInMemory, AFileThatChangedSinceItWasMeasuredIsRefused) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / unique_name("image_memory_changed_test");
    struct {
        const char* what;
        // The length passed as measured. With 4999 one byte is left over after it, with 5001 the
        // file ends one byte early, and both count as changed.
        uint64_t measured;  // the file holds 5000 bytes when it is read
        image_reading read;
    } const cases[] = {
        {"as measured", 5000, image_reading::read},
        {"grown by a byte", 4999, image_reading::changed},
        {"grown by chunks", 1000, image_reading::changed},
        {"shrunk by a byte", 5001, image_reading::changed},
        {"shrunk to a chunk", 8192, image_reading::changed},
    };
    // The temporary stream closes at the end of the statement, so the loop reads a complete file.
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    for (const auto& c : cases) {
        const image_file file = open_image_file(path.string().c_str());
        ASSERT_NE(file, nullptr);
        image_in_memory memory;
        EXPECT_EQ(read_image_into_memory(file.get(), c.measured, memory), c.read) << c.what;
        if (c.read == image_reading::read) {
            EXPECT_EQ(memory.file_bytes, 5000u);
            // 5000 is a multiple of four, so no zeros are added and both sizes agree.
            EXPECT_EQ(memory.bytes.size(), 5000u);
        }
    }
    {
        // A file that grows while the program holds it open, as a copy still being written does.
        const image_file file = open_image_file(path.string().c_str());
        ASSERT_NE(file, nullptr);
        uint64_t measured = 0;
        ASSERT_TRUE(image_length(file.get(), measured));
        // Reading must start at the first byte, or too few bytes could give the expected result
        // without the growth.
        ASSERT_TRUE(rewind_image(file.get()));
        // Four bytes are appended and flushed by the closing stream, so the open file now holds
        // 5004 bytes against the 5000 measured.
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
        image_in_memory memory;
        EXPECT_EQ(read_image_into_memory(file.get(), measured, memory), image_reading::changed);
    }
    std::filesystem::remove(path);
}

TEST(ImageSource, AStreamedFileCannotGoBack) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / unique_name("image_memory_rewind_test");
    std::ofstream(path, std::ios::binary) << "abcdefgh";
    image_source streamed{open_image_file(path.string().c_str())};
    ASSERT_NE(streamed.file, nullptr);
    // The source with bytes in memory can be rewound for another attempt; one that streams a file
    // answers false.
    EXPECT_FALSE(rewind_source(streamed));
    // The chunks were not read to their end, so the file is still open. It is closed here because
    // Windows normally refuses to delete an open file.
    streamed.file.reset();
    std::filesystem::remove(path);
}

}  // namespace
