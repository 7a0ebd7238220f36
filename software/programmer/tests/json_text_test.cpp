// UTF-8 text as JSON strings: characters of every script kept, controls escaped, and whatever is
// no UTF-8 replaced.
#include "report/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonQuotedUtf8, KeepsCharactersAndEscapesWhatJsonMust) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", R"("")"},
        {"image.bin", R"("image.bin")"},
        {"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin",
         "\"\xD0\x9F\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.bin\""},
        {"\xE5\x9B\xBA\xE4\xBB\xB6.bin", "\"\xE5\x9B\xBA\xE4\xBB\xB6.bin\""},
        // Beyond the basic plane, and the last character there is.
        {"\xF0\x9F\x94\xA5 \xF4\x8F\xBF\xBF", "\"\xF0\x9F\x94\xA5 \xF4\x8F\xBF\xBF\""},
        // No-break space and the replacement character itself are no controls.
        {"\xC2\xA0\xEF\xBF\xBD", "\"\xC2\xA0\xEF\xBF\xBD\""},
        {R"(say "done" in C:\images\)", R"("say \"done\" in C:\\images\\")"},
        {"ERROR: first\nERROR: second\r\tend",
         R"("ERROR: first\u000aERROR: second\u000d\u0009end")"},
        {std::string("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001f\u007f")"},
        // C1 controls and the separators that some readers end lines at.
        {"\xC2\x80\xC2\x85\xC2\x9B\xE2\x80\xA8\xE2\x80\xA9", R"("\u0080\u0085\u009b\u2028\u2029")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quoted_utf8(c.text), c.quoted) << c.text;
    }
}

TEST(JsonQuotedUtf8, ReplacesEachByteThatIsNoUtf8) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        const char* what;
        std::string text;
        std::string quoted;
    } cases[] = {
        {"a lone 0xFF",
         "a\xFF"
         "b",
         "\"a" + r + "b\""},
        {"a stray continuation byte",
         "\x80"
         "b",
         "\"" + r + "b\""},
        {"an overlong '/' in two bytes", "\xC0\xAF", "\"" + r + r + "\""},
        {"an overlong '/' in three bytes", "\xE0\x80\xAF", "\"" + r + r + r + "\""},
        {"an overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", "\"" + r + r + r + r + "\""},
        {"a surrogate", "\xED\xA0\x80", "\"" + r + r + r + "\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},
        {"a lead byte beyond any", "\xF8\x88\x80\x80\x80", "\"" + r + r + r + r + r + "\""},
        {"a sequence cut short by text",
         "\xE2\x82"
         "b",
         "\"" + r + r + "b\""},
        {"a sequence cut short by another", "\xE2\x82\xE2\x82\xAC",
         "\"" + r + r + "\xE2\x82\xAC\""},
        {"a sequence cut short by the end", "ok\xF0\x9F\x94", "\"ok" + r + r + r + "\""},
        // Whatever the broken bytes are, a quote after them stays escaped.
        {"a lead byte before a quote", "\xC3\"", "\"" + r + "\\\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_quoted_utf8(c.text), c.quoted) << c.what;
    }
}

}  // namespace
