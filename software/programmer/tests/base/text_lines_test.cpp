// The lines of hand-written files: line ends of both kinds, a byte order mark, their numbers.
#include "base/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(std::string_view text, size_t& count) {
    std::vector<std::string> lines;
    text_lines reader(text);
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
        EXPECT_EQ(reader.number(), lines.size());
    }
    count = reader.number();
    return lines;
}

TEST(TextLines, SplitsAtEitherLineEndAndNumbersTheLines) {
    using lines = std::vector<std::string>;
    const struct {
        std::string text;
        lines expected;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"one", {"one"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\r\n\r\nfour", {"one", "two", "", "four"}},
        // A lone CR stays within the line; only the one before a line feed goes.
        {"a\rb\r\r\n", {"a\rb\r"}},
        {"\xEF\xBB\xBF"
         "first\n",
         {"first"}},
        {"\xEF\xBB\xBF", {}},
        // Only at the start is it a byte order mark.
        {"a\n\xEF\xBB\xBF"
         "b",
         {"a",
          "\xEF\xBB\xBF"
          "b"}},
    };
    for (const auto& c : cases) {
        size_t count = 0;
        EXPECT_EQ(lines_of(c.text, count), c.expected) << c.text;
        EXPECT_EQ(count, c.expected.size()) << c.text;
    }
}

TEST(TextLines, TellsCommentsAndBlankLinesAndTrims) {
    EXPECT_TRUE(is_blank_or_comment(""));
    EXPECT_TRUE(is_blank_or_comment(" \t "));
    EXPECT_TRUE(is_blank_or_comment("# note"));
    EXPECT_TRUE(is_blank_or_comment("\t  #note"));
    EXPECT_FALSE(is_blank_or_comment("offset 0 # note"));
    EXPECT_FALSE(is_blank_or_comment("\r"));

    EXPECT_EQ(trimmed(" \t a b\t "), "a b");
    EXPECT_EQ(trimmed("  "), "");
    EXPECT_EQ(trimmed("x"), "x");
}

}  // namespace
