// Text cut into lines: line ends of both kinds, a byte order mark, the numbers of the lines of a
// whole text, and lines cut wherever the pieces of a text end.
#include "base/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// As long as a line of a production log may be.
constexpr size_t LIMIT = size_t{1} << 20;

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

std::vector<std::string> lines_in_pieces(const std::string& text, size_t cut_every) {
    std::vector<std::string> lines;
    line_cutter cutter([&](std::string_view line) { lines.emplace_back(line); }, LIMIT);
    for (size_t at = 0; at < text.size(); at += cut_every) {
        cutter.take(std::string_view(text).substr(at, cut_every));
    }
    cutter.finish();
    return lines;
}

TEST(LineCutter, CutsTheSameLinesWhereverThePiecesEnd) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nbc\n", {"a", "bc"}},
        {"a\r\nbc\r\n", {"a", "bc"}},
        {"a\n\nb", {"a", "", "b"}},
        {"torn", {"torn"}},
        {"a\rb\n\r", {"a\rb", ""}},
    };
    for (const auto& c : cases) {
        for (size_t cut = 1; cut <= c.text.size() + 1; ++cut) {
            EXPECT_EQ(lines_in_pieces(c.text, cut), c.lines) << c.text << " cut every " << cut;
        }
    }
}

TEST(LineCutter, PassesOverALineTooLongToKeep) {
    const std::string text = "a\n" + std::string(LIMIT + 1, 'x') + "\nb\n" +
                             std::string(LIMIT, 'y') + "\n" + std::string(LIMIT + 5, 'z');
    const std::vector<std::string> lines = lines_in_pieces(text, 4096);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "") << "handed on empty, not kept";
    EXPECT_EQ(lines[2], "b");
    EXPECT_EQ(lines[3], std::string(LIMIT, 'y'));
    EXPECT_EQ(lines[4], "");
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
