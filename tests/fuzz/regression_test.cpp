// Every kept fuzzing input, run as an ordinary test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoder_check.h"

namespace {

TEST(DecoderRegressions, EveryKeptInputPasses) {
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR)) {
        // Binary mode keeps Windows from turning 0x0D 0x0A into 0x0A, which would shift later
        // length bytes.
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(check_notification_sequence(bytes.data(), bytes.size()), "")
            << entry.path().filename();
        ++inputs;
    }
    // With an empty directory the loop checks nothing, so the test must fail here.
    EXPECT_GT(inputs, 0u);
}

}  // namespace
