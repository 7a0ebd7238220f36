// The station's forms: the lines it adds to a several-board run's, and its rows on a terminal.
#include "report/station_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"

namespace {

board_label socket(const std::string& serial, uint32_t location,
                   std::optional<std::string> slot = std::nullopt) {
    return {serial, location, std::move(slot), true};
}

board_outcome ended(int status, const std::string& failure = "") {
    board_outcome outcome;
    outcome.status = status;
    outcome.failure = failure;
    return outcome;
}

TEST(StationLines, TellArrivalsResultsWithTheCountsAndDepartures) {
    captured_output out;
    station_lines lines(out.writer());
    const board_label a3 = socket("VK1", 3, "A3");
    const board_label b7 = socket("VK2", 7);
    lines.arrived(a3);
    std::unique_ptr<board_events> form = lines.board_form(a3);
    form->message(out_stream::output, message_kind::normal, "Programming done\n");
    lines.ended(a3, ended(0), {1, 0});
    lines.arrived(b7);
    lines.ended(b7, ended(-101, "ERROR: Invalid bootloader image. res: -1\n"), {1, 1});
    lines.left(a3);
    lines.finished({1, 1});
    EXPECT_EQ(out.on(out_stream::output),
              "[A3 VK1] arrived\n[A3 VK1] Programming done\n[A3 VK1] programmed\n"
              "1 programmed, 0 failed\n[7 VK2] arrived\n"
              "[7 VK2] failed (status -101): ERROR: Invalid bootloader image. res: -1\n"
              "1 programmed, 1 failed\n[A3 VK1] left\n1 programmed, 1 failed\n");
}

TEST(StationLines, WriteTheCountsLastOnlyWhenSomethingCameAfterThem) {
    captured_output out;
    station_lines lines(out.writer());
    lines.ended(socket("VK1", 3), ended(0), {1, 0});
    lines.message(out_stream::error, "Finishing 0 boards; press Ctrl-C again to stop them now\n");
    lines.finished({1, 0});
    EXPECT_EQ(out.on(out_stream::output), "[3 VK1] programmed\n1 programmed, 0 failed\n");
}

TEST(StationRowsCompose, ShowEverySocketInLocationOrderUnderTheCounts) {
    captured_output out;
    station_rows rows(
        "#", 100, out.writer(), [] { return 60; }, [] { return 24; });
    rows.arrived(socket("VK2", 7));
    rows.arrived(socket("VK1", 3, "A3"));
    rows.set_sent(3, 50, 100);
    rows.ended(socket("VK2", 7), ended(-101), {0, 1});
    rows.running(1, false);
    rows.arrived(socket("VK3", 9));
    rows.left(socket("VK3", 9));
    const std::vector<std::string> lines = rows.compose(60, 24);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "0 programmed, 1 failed; programming 1 boards");
    EXPECT_EQ(lines[1].substr(0, 29), "A3 VK1  starting             ");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 4), " 50%");
    EXPECT_EQ(lines[2].substr(0, 29), "7 VK2   failed (status -101) ");
    EXPECT_EQ(lines[3], "9       empty");
    rows.finished({0, 1});
}

TEST(StationRowsCompose, PutTheBoardsBeingProgrammedAndTheLatestResultsFirstWhenRowsDoNotFit) {
    captured_output out;
    station_rows rows(
        "#", 100, out.writer(), [] { return 60; }, [] { return 6; });
    for (uint32_t location = 1; location <= 6; ++location) {
        rows.arrived(socket("VK" + std::to_string(location), location));
    }
    rows.ended(socket("VK1", 1), ended(0), {1, 0});
    rows.ended(socket("VK2", 2), ended(0), {2, 0});
    rows.left(socket("VK4", 4));
    rows.running(3, true);
    // Six lines: the counts, three rows and the count of those left out, one line kept free.
    const std::vector<std::string> lines = rows.compose(60, 6);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "2 programmed, 0 failed; finishing 3 boards");
    EXPECT_EQ(lines[1].substr(0, 5), "3 VK3");
    EXPECT_EQ(lines[2].substr(0, 5), "5 VK5");
    EXPECT_EQ(lines[3].substr(0, 5), "6 VK6");
    EXPECT_EQ(lines[4], "(3 more sockets)");
    const std::vector<std::string> taller = rows.compose(60, 7);
    ASSERT_EQ(taller.size(), 6u);
    EXPECT_EQ(taller[4].substr(0, 5), "2 VK2") << "the latest result first";
    EXPECT_EQ(taller[5], "(2 more sockets)");
    // When all fit, every socket in location order.
    const std::vector<std::string> all = rows.compose(60, 8);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[1].substr(0, 5), "1 VK1");
    EXPECT_EQ(all[4], "4      empty");
    rows.finished({2, 0});
}

}  // namespace
