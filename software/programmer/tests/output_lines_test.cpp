// A command's output cut into lines, whatever pieces it arrives in.
#include "platform/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the pieces one by one to a single splitter and copies every line it hands to the callback,
// so that a test can compare whole lists. The call to finish has to follow the last piece, since a
// text such as "a\nb" ends in a line that no line end closes. One test varies line ends and the
// places where pieces are cut, the other varies the length around OUTPUT_LINE_LIMIT.
std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    const output_line keep = [&](std::string_view line) { lines.emplace_back(line); };
    line_splitter splitter;
    for (const std::string& piece : pieces) {
        splitter.take(piece, keep);
    }
    splitter.finish(keep);
    return lines;
}

TEST(OutputLines, EveryLineEndAndAnyPieces) {
    using texts = std::vector<std::string>;
    const struct {
        const char* what;
        // Each element is one call of take, so where the text is cut is part of the case.
        texts pieces;
        texts lines;
    } cases[] = {
        {"nothing", {}, {}},
        {"line feeds", {"a\nb\n"}, {"a", "b"}},
        {"a last line without its end", {"a\nb"}, {"a", "b"}},
        {"Windows line ends", {"a\r\nb\r\n"}, {"a", "b"}},
        {"a line end cut between its two bytes", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
        {"a meter that redraws its line", {"10%\r20%\r100%\n"}, {"10%", "20%", "100%"}},
        {"empty lines stay", {"\n\r\n\n"}, {"", "", ""}},
        {"a line in many pieces", {"pa", "rt", "s\nnext"}, {"parts", "next"}},
        {"a zero byte is a byte", {std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_of(c.pieces), c.lines) << c.what;
    }
}

TEST(OutputLines, ALongLineComesInPiecesThatCutNoCharacter) {
    // Two full limits and five bytes over: the line feed closes the "xxxxx" and must not add an
    // empty line after it.
    const std::string ascii(OUTPUT_LINE_LIMIT * 2 + 5, 'x');
    EXPECT_EQ(lines_of({ascii + "\n"}),
              (std::vector<std::string>{std::string(OUTPUT_LINE_LIMIT, 'x'),
                                        std::string(OUTPUT_LINE_LIMIT, 'x'), "xxxxx"}));
    // "é" is two bytes; the limit would fall between them.
    const std::string accents = std::string(OUTPUT_LINE_LIMIT - 1, 'y') + "\xC3\xA9" + "z";
    // The first line stops one byte short of the limit, and both bytes of the character open the
    // next.
    EXPECT_EQ(lines_of({accents}),
              (std::vector<std::string>{std::string(OUTPUT_LINE_LIMIT - 1, 'y'), "\xC3\xA9z"}));
    // Four bytes, of which the limit takes three.
    const std::string emoji = std::string(OUTPUT_LINE_LIMIT - 3, 'y') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(lines_of({emoji}), (std::vector<std::string>{std::string(OUTPUT_LINE_LIMIT - 3, 'y'),
                                                           "\xF0\x9F\x98\x80"}));
    // Bytes that are no UTF-8 are cut at the limit.
    const std::string stray(OUTPUT_LINE_LIMIT + 1, '\x80');
    // Each 0x80 is a continuation byte without a lead byte, so stepping back finds no character
    // start to cut at.
    EXPECT_EQ(lines_of({stray}),
              (std::vector<std::string>{std::string(OUTPUT_LINE_LIMIT, '\x80'), "\x80"}));
}

}  // namespace
