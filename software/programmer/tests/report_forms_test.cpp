// The shift report's two forms: the headed, aligned tables people read and the JSON document
// scripts read, for one small report and for one without any record.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "shift_report/report_json.h"
#include "shift_report/report_text.h"
#include "shift_report/text_table.h"

namespace {

// The values fill group_figures by position, so their order here must stay that of its fields. The
// five optional ones may be std::nullopt, which the text shows as "-" and the JSON as null.
group_figures figures(uint64_t runs, uint64_t boards, uint64_t programmed, uint64_t failed,
                      uint64_t interrupted, std::optional<double> first_pass,
                      std::optional<double> final_yield, std::optional<double> median,
                      std::optional<double> p95, std::optional<double> per_hour) {
    return {runs,       boards,      programmed, failed, interrupted,
            first_pass, final_yield, median,     p95,    per_hour};
}

// A shift of two sockets on one host in one batch, one socket with a name beyond ASCII.
shift_report small_report() {
    shift_report report;
    // The one batch and the one host hold the whole shift, so they reuse these figures. The
    // sockets' counts below add up to them: runs 3 + 2 = 5, boards 2 + 2 = 4, programmed 2 + 1 =
    // 3, failed 1 + 1 = 2.
    report.overall = figures(5, 4, 3, 2, 0, 0.5, 0.75, 3.6115, 3.9, 1234.56789);
    report.batches = {{"B-2291", report.overall}};
    report.hosts = {{"line4-station", report.overall}};
    // The slot's literal is split because a hex escape takes in every hex digit that follows:
    // unsplit, the 3 would become part of \x84. The second socket has neither a slot nor a rate
    // per hour, to exercise the missing values.
    report.sockets = {
        {{"line4-station", 3,
          "\xC3\x84"
          "3"},
         figures(3, 2, 2, 1, 0, 0.5, 1, 3.6, 3.9, 2.0 / 3)},
        {{"line4-station", 12, std::nullopt},
         figures(2, 2, 1, 1, 0, 0.5, 0.5, 3.625, 3.625, std::nullopt)},
    };
    // The count is the sum over the sockets listed with the message, here 1 + 1.
    report.failures = {{"ERROR: Invalid bootloader image. res: -1",
                        2,
                        {{{"line4-station", 3,
                           "\xC3\x84"
                           "3"},
                          1},
                         {{"line4-station", 12, std::nullopt}, 1}}}};
    // Appears in the JSON document; the text form expected below does not mention it.
    report.skipped = 2;
    return report;
}

// Compares the whole text, so a change of heading, width or rounding shows here. Columns are as
// wide as their widest cell plus two spaces, and the last is not padded. Thus Final widens in the
// socket table, where 100.0% is longer than the heading. Yields get one decimal, seconds two and
// the hourly rate one: 0.75 becomes 75.0%, 3.6115 becomes 3.61 and 1234.56789 becomes 1234.6. The
// value 3.625 lies exactly halfway and is expected as 3.62.
TEST(ReportText, HeadsEachPartAndAlignsItsTable) {
    EXPECT_EQ(report_text(small_report()),
              "Overall\n"
              "Runs  Boards  Programmed  Failed  Interrupted  First pass  Final  Median s  P95 s  "
              "Per hour\n"
              "5     4       3           2       0            50.0%       75.0%  3.61      3.90   "
              "1234.6\n"
              "\n"
              "By batch\n"
              "Batch   Runs  Boards  Programmed  Failed  Interrupted  First pass  Final  Median s  "
              "P95 s  Per hour\n"
              "B-2291  5     4       3           2       0            50.0%       75.0%  3.61      "
              "3.90   1234.6\n"
              "\n"
              "By host\n"
              "Host           Runs  Boards  Programmed  Failed  Interrupted  First pass  Final  "
              "Median s  P95 s  Per hour\n"
              "line4-station  5     4       3           2       0            50.0%       75.0%  "
              "3.61      3.90   1234.6\n"
              "\n"
              "By socket\n"
              "Host           Location  Slot  Runs  Boards  Programmed  Failed  Interrupted  "
              "First pass  Final   Median s  P95 s  Per hour\n"
              "line4-station  3         \xC3\x84"
              "3    3     2       2           1       0            50.0%       100.0%  3.60      "
              "3.90   0.7\n"
              "line4-station  12        -     2     2       1           1       0            "
              "50.0%       50.0%   3.62      3.62   -\n"
              "\n"
              "Most frequent failures\n"
              "Count  Message                                   Sockets\n"
              "2      ERROR: Invalid bootloader image. res: -1  line4-station 3 \xC3\x84"
              "3 (1), line4-station 12 (1)\n");
}

// Counts of nothing are 0, while yields, times and rates have no value and show "-". The overall
// row is still there; the other tables shrink to their header rows, with columns as narrow as the
// headings.
TEST(ReportText, AReportWithoutRecordsKeepsItsHeadingsAndHeaderRows) {
    EXPECT_EQ(
        report_text(shift_report{}),
        "Overall\n"
        "Runs  Boards  Programmed  Failed  Interrupted  First pass  Final  Median s  P95 s  "
        "Per hour\n"
        "0     0       0           0       0            -           -      -         -      -\n"
        "\n"
        "By batch\n"
        "Batch  Runs  Boards  Programmed  Failed  Interrupted  First pass  Final  Median s  "
        "P95 s  Per hour\n"
        "\n"
        "By host\n"
        "Host  Runs  Boards  Programmed  Failed  Interrupted  First pass  Final  Median s  "
        "P95 s  Per hour\n"
        "\n"
        "By socket\n"
        "Host  Location  Slot  Runs  Boards  Programmed  Failed  Interrupted  First pass  "
        "Final  Median s  P95 s  Per hour\n"
        "\n"
        "Most frequent failures\n"
        "Count  Message  Sockets\n");
}

TEST(ReportText, TextFromALogCannotActOnTheTerminal) {
    // The tab becomes one space, which after the space already there makes two.
    EXPECT_EQ(cell_text("status(0x20) \t!= FT_OK"), "status(0x20)  != FT_OK");
    // The length is given because the literal holds a zero byte, at which a plain C string would
    // end. Each control character becomes one question mark; without its escape character, "[2J"
    // is ordinary text.
    EXPECT_EQ(cell_text(std::string("a\0b\x1B[2Jc\x7F", 9)), "a?b?[2Jc?");
    // The bytes C2 9B encode one control character, U+009B, and become a single question mark. The
    // no-break space C2 A0 stays, and so does the letter D0 9B, although it contains the byte 9B:
    // characters are judged, not single bytes.
    EXPECT_EQ(cell_text("\xC2\x9B"
                        "2J \xC2\xA0 \xD0\x9B"),
              "?2J \xC2\xA0 \xD0\x9B");
    // The first cell is three letters in six bytes. Padded to the four columns of "abcd" plus the
    // gap of two, it needs three spaces.
    EXPECT_EQ(aligned_table({{"\xD0\x9B\xD0\xBE\xD1\x82", "x"}, {"abcd", "y"}}),
              "\xD0\x9B\xD0\xBE\xD1\x82   x\nabcd  y\n")
        << "columns counted in characters, not bytes";
}

TEST(ReportJson, WritesOneDocumentOfTheReportsShape) {
    const std::string text = report_json(small_report());
    // Stops the test here on an empty text, on which back() below would be undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const std::string overall =
        R"({"runs": 5, "boards": 4, "programmed": 3, "failed": 2, "interrupted": 0, )"
        R"("first_pass_yield": 0.5, "final_yield": 0.75, "median_seconds": 3.6115, )"
        R"("p95_seconds": 3.9, "per_hour": 1234.56789})";
    // The figures contain no nested object, so the first closing brace ends the overall group.
    // Comparing the raw text up to it also fixes the spacing, the order of the keys and the way
    // numbers are written, which parsing would hide in part.
    EXPECT_EQ(text.substr(0, text.find('}') + 1), R"({"overall": )" + overall);

    // The ordered variant keeps the keys as they stand in the text. The default json type sorts
    // them, and the checks of key order below would then say nothing about the document.
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"overall", "batches", "hosts", "sockets", "failures",
                                              "skipped"}));
    EXPECT_EQ(document["batches"][0]["batch"], "B-2291");
    EXPECT_EQ(document["batches"][0].begin().key(), "batch") << "the group's own key first";
    EXPECT_EQ(document["hosts"][0]["host"], "line4-station");
    EXPECT_EQ(document["hosts"][0]["final_yield"], 0.75);
    const auto& named = document["sockets"][0];
    EXPECT_EQ(named["host"], "line4-station");
    EXPECT_EQ(named["location"], 3);
    EXPECT_EQ(named["slot"],
              "\xC3\x84"
              "3")
        << "kept as its UTF-8 characters";
    // Compared as exact doubles: the document must carry enough digits to read back the same
    // value, where the text form rounds it to 0.7.
    EXPECT_EQ(named["per_hour"], 2.0 / 3) << "the number as it was, to the last digit";
    const auto& unnamed = document["sockets"][1];
    // A missing slot or rate is written as null, not as the dash of the text form.
    EXPECT_EQ(unnamed["slot"], nullptr);
    EXPECT_EQ(unnamed["per_hour"], nullptr);
    EXPECT_EQ(unnamed["median_seconds"], 3.625);
    EXPECT_EQ(document["failures"][0]["message"], "ERROR: Invalid bootloader image. res: -1");
    EXPECT_EQ(document["failures"][0]["count"], 2);
    // Both sides are compared as parsed values, so the line break and indentation in this literal
    // do not matter. Its Ä must be stored as the same UTF-8 bytes that small_report spells with
    // escapes.
    EXPECT_EQ(document["failures"][0]["sockets"],
              nlohmann::ordered_json::parse(
                  R"([{"host": "line4-station", "location": 3, "slot": "Ä3", "count": 1},
                      {"host": "line4-station", "location": 12, "slot": null, "count": 1}])"));
    EXPECT_EQ(document["skipped"], 2);
}

// Scripts find the same keys whether or not there were records: counts are 0, figures that cannot
// be computed are null, and the lists are empty but present. The comparison covers the whole text,
// with its final newline.
TEST(ReportJson, AReportWithoutRecordsHasNullsAndEmptyLists) {
    EXPECT_EQ(report_json(shift_report{}),
              R"({"overall": {"runs": 0, "boards": 0, "programmed": 0, "failed": 0, )"
              R"("interrupted": 0, "first_pass_yield": null, "final_yield": null, )"
              R"("median_seconds": null, "p95_seconds": null, "per_hour": null}, )"
              R"("batches": [], "hosts": [], "sockets": [], "failures": [], "skipped": 0})"
              "\n");
}

}  // namespace
