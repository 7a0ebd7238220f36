// UTF-8 and UTF-16 conversions of the Windows build: names from every script, and broken text.
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16, ConvertsNamesBothWays) {
    struct {
        std::string utf8;
        std::wstring utf16;
    } const cases[] = {
        {"", L""},
        {"image.bin", L"image.bin"},
        {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin",
         L"\u041F\u0440\u043E\u0448\u0438\u0432\u043A\u0430.bin"},
        {"\xE5\x9B\xBA\xE4\xBB\xB6.bin", L"\u56FA\u4EF6.bin"},
        {"\xC5\x81ukasz.bin", L"\u0141ukasz.bin"},
        {"\xE2\x96\x88", L"\u2588"},
        // Beyond the basic plane: a surrogate pair.
        {"\xF0\x9F\x94\xA5", L"\xD83D\xDD25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_of(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf8_of(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf16, ReplacesWhatIsNoText) {
    EXPECT_EQ(utf16_of("a\xFF"
                       "b"),
              L"a\uFFFDb");
    EXPECT_EQ(utf8_of(std::wstring(L"a\xD800"
                                   L"b")),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
