// The tagged lines of one board among several, and its progress in tenths.
#include "report/tagged_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "captured_output.h"
#include "report/board_label.h"

namespace {

// A line feed is added only where the text lacks one at its end, so a text that has one gets no
// extra tagged line. An empty line inside the text still gets the tag and its space, while an
// empty text gives nothing at all.
TEST(TaggedLines, TagsEveryLineAndEndsTheLast) {
    struct {
        std::string text, lines;
    } const cases[] = {
        {"Programming done\n", "[VK1] Programming done\n"},
        {"Programming done\nRebooting into working image\n",
         "[VK1] Programming done\n[VK1] Rebooting into working image\n"},
        // The register-access message ends without a line feed.
        {"p.cpp:9:main(): Error accessing \tregister\n Please retry.\n     contact a@b.c",
         "[VK1] p.cpp:9:main(): Error accessing \tregister\n[VK1]  Please retry.\n"
         "[VK1]      contact a@b.c\n"},
        {"one\n\nthree\n", "[VK1] one\n[VK1] \n[VK1] three\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagged("[VK1]", c.text), c.lines) << c.text;
    }
}

// The share is cut down, not rounded: 1024 of 1251 is 81.8 %, so 80, and 1250 of 1251 is 99.9 %,
// so 90. Going past the total is not capped: 1377 of 1251 is 110.07 %, so 110. A total of 0 counts
// as 100 and must not be divided by. For the row of 0xFFFFFFFF, sent * 100 does not fit in 32
// bits; wrapped, it would give 0 instead of 100.
TEST(ProgressTenth, TruncatesToTheMultipleOfTen) {
    struct {
        uint32_t sent, total, tenth;
    } const cases[] = {
        {0, 1251, 0},          {1024, 1251, 80},
        {1251, 1251, 100},     {125, 1251, 0},
        {126, 1251, 10},       {1250, 1251, 90},
        {1375, 1251, 100},     {1377, 1251, 110},
        {606208, 606208, 100}, {0xFFFFFFFF, 0xFFFFFFFF, 100},
        {1, 0, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_tenth(c.sent, c.total), c.tenth) << c.sent << " of " << c.total;
    }
}

// Feeds running totals, not chunk sizes, to a fresh tagged_lines, so no tenth is remembered from
// an earlier call. The result has one element per write, which lets the tests see that each
// progress line is written by itself.
std::vector<std::string> progress_lines(uint32_t total, const std::vector<uint32_t>& sents) {
    captured_output out;
    tagged_lines report("[VK1]", out.writer());
    for (const uint32_t sent : sents) {
        report.chunk_taken(sent, total);
    }
    std::vector<std::string> lines;
    for (const captured_write& w : out.writes()) {
        // A mismatch is recorded but does not leave the helper, so the caller still gets all the
        // lines to compare.
        EXPECT_EQ(w.stream, out_stream::output);
        lines.push_back(w.text);
    }
    return lines;
}

TEST(TaggedLines, WritesProgressOnlyAtAHigherTenth) {
    // A 5002-byte image: chunks of 1024 and 227 words.
    EXPECT_EQ(progress_lines(1251, {1024, 1251}),
              (std::vector<std::string>{"[VK1] Progress: 80%\n", "[VK1] Progress: 100%\n"}));
    // Many small steps: every tenth once, none for a share below 10 %.
    std::vector<uint32_t> steps;
    // Of these 1000 calls only those at 100, 200 and so on up to 1000 reach a new tenth, so ten
    // lines are expected.
    for (uint32_t sent = 1; sent <= 1000; ++sent) {
        steps.push_back(sent);
    }
    std::vector<std::string> tenths;
    for (int n = 10; n <= 100; n += 10) {
        tenths.push_back("[VK1] Progress: " + std::to_string(n) + "%\n");
    }
    EXPECT_EQ(progress_lines(1000, steps), tenths);
    // 5 % and 9.9 % both truncate to 0, which is not higher than the starting point.
    EXPECT_EQ(progress_lines(1000, {50, 99}), std::vector<std::string>{});
    // One chunk that takes the whole image jumps straight to 100.
    EXPECT_EQ(progress_lines(1024, {1024}), std::vector<std::string>{"[VK1] Progress: 100%\n"});
}

// The calls without a message between the two expected writes must leave no trace, since the count
// of writes is checked exactly. A message of two lines arrives as one write with both lines
// tagged, which keeps them together.
TEST(TaggedLines, WritesEachMessageWholeOnItsStreamAndNoBar) {
    captured_output out;
    tagged_lines report("[A1]", out.writer());
    report.started();
    report.step(run_step::restarting);
    report.message(out_stream::output, message_kind::normal,
                   "Bootloader loaded, version: 3\nStarting programming\n");
    report.bootloader_found(3);
    report.progress_drawn(0, 1251);
    report.progress_ended();
    report.message(out_stream::error, message_kind::failure,
                   "ERROR: Error writing data. Flashing operation aborted. -1\n");
    board_outcome failed;
    failed.status = -1;
    // The failure was already written as a message, so the end of the board must not write it
    // again.
    report.finished(failed);

    const std::vector<captured_write> writes = out.writes();
    // An assertion that ends the test here, because the lines below index into the writes.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].stream, out_stream::output);
    EXPECT_EQ(writes[0].text, "[A1] Bootloader loaded, version: 3\n[A1] Starting programming\n");
    EXPECT_EQ(writes[1].stream, out_stream::error);
    EXPECT_EQ(writes[1].text, "[A1] ERROR: Error writing data. Flashing operation aborted. -1\n");
}

// Without the retry in between, the second 80 % would be silent, as it is no higher than the
// first. The retry has to clear the remembered tenth.
TEST(TaggedLines, ARetryIsSaidAndItsShareIsToldAfresh) {
    captured_output out;
    tagged_lines report("[A1]", out.writer());
    report.chunk_taken(1024, 1251);
    report.retrying(2, 3);
    report.chunk_taken(1024, 1251);
    EXPECT_EQ(out.on(out_stream::output),
              "[A1] Progress: 80%\n[A1] Retrying (attempt 2 of 3)\n[A1] Progress: 80%\n");
}

TEST(TaggedLines, WarnOfABoardThatMadeNoProgressButNotOfEachSecond) {
    captured_output out;
    tagged_lines report("[A1]", out.writer());
    // Waiting writes nothing, not even at 60 s; the warning comes from stalled alone, once, and on
    // the error stream.
    report.waiting(10);
    report.waiting(60);
    report.stalled(60);
    report.waiting(0);
    const std::vector<captured_write> writes = out.writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].stream, out_stream::error);
    EXPECT_EQ(writes[0].text, "[A1] WARNING: The board has made no progress for 60 s\n");
}

// The number or the name beside the serial number appears only when the last field is true, and
// the name then takes the place of the number: 7 with "A3" gives "[A3 VK000123]". Each unprintable
// byte becomes one "?", so the escape and bell bytes give one each and the two bytes of the last
// character give two.
TEST(BoardTag, NamesTheSocketWhereSocketsCountAndShowsDeviceTextPrintable) {
    struct {
        board_label label;
        std::string tag;
    } const cases[] = {
        {{"VK000123", 7, std::nullopt, false}, "[VK000123]"},
        {{"VK000123", 7, "A3", false}, "[VK000123]"},
        {{"VK000123", 7, std::nullopt, true}, "[7 VK000123]"},
        {{"VK000123", 7, "A3", true}, "[A3 VK000123]"},
        // A serial number that holds an escape sequence must not act on the terminal.
        {{"V\x1b]0;x\x07\xC3\xA9", 1, std::nullopt, false}, "[V?]0;x???]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tag_of(c.label), c.tag);
    }
}

}  // namespace
