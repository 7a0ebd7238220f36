// The JSON Lines events of a run: what each event holds, and what stays off standard output.
#include "report/json_events.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"

namespace {

// A board's whole successful run as the run tells it, a 5002-byte image in two chunks.
void tell_success(run_report& report) {
    report.started();
    report.step(run_step::restarting);
    report.message(out_stream::output, message_kind::normal,
                   "Rebooting board into bootloader mode.\n");
    report.step(run_step::checking);
    report.bootloader_found(3);
    report.message(out_stream::output, message_kind::normal,
                   "Bootloader loaded, version: 3\nStarting programming\n");
    report.step(run_step::programming);
    report.progress_drawn(0, 1251);
    report.chunk_taken(1024, 1251);
    report.progress_drawn(1024, 1251);
    report.chunk_taken(1251, 1251);
    report.progress_drawn(1251, 1251);
    report.progress_ended();
    report.step(run_step::finishing);
    report.finished(0);
}

TEST(JsonReport, OneBoardTellsEveryChunkAndNothingHuman) {
    captured_output out;
    json_report report("VK000001", {}, out.writer());
    tell_success(report);

    const std::string lines = out.on(out_stream::output);
    const std::string done = R"({"serial": "VK000001", "event": "done", "status": 0, "seconds": )";
    const size_t done_at = lines.find(done);
    ASSERT_NE(done_at, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(0, done_at),
              R"({"serial": "VK000001", "event": "start"}
{"serial": "VK000001", "event": "bootloader", "version": 3}
{"serial": "VK000001", "event": "progress", "bytes": 4096, "total": 5004}
{"serial": "VK000001", "event": "progress", "bytes": 5004, "total": 5004}
)");
    // The seconds in milliseconds' precision closes the last line: "<digits>.<3 digits>}\n".
    const std::string seconds = lines.substr(done_at + done.size());
    const size_t point = seconds.find('.');
    ASSERT_NE(point, std::string::npos) << seconds;
    EXPECT_GT(point, 0u) << seconds;
    ASSERT_GE(seconds.size(), point + 6) << seconds;
    EXPECT_EQ(seconds.substr(point + 4), "}\n") << seconds;
    for (const size_t i : {point + 1, point + 2, point + 3}) {
        EXPECT_TRUE(seconds[i] >= '0' && seconds[i] <= '9') << seconds;
    }
    EXPECT_EQ(out.on(out_stream::error), "");
}

TEST(JsonReport, SeveralBoardsTellTenths) {
    captured_output out;
    json_report report("A1", {.every_chunk = false, .prefix_errors = true}, out.writer());
    for (uint32_t sent = 100; sent <= 1000; sent += 100) {
        report.chunk_taken(sent - 50, 1000);
        report.chunk_taken(sent, 1000);
    }
    std::string expected;
    for (uint32_t sent = 100; sent <= 1000; sent += 100) {
        expected += R"({"serial": "A1", "event": "progress", "bytes": )" +
                    std::to_string(sent * 4) + R"(, "total": 4000})" + "\n";
    }
    EXPECT_EQ(out.on(out_stream::output), expected);
}

TEST(JsonReport, FailureCarriesTheWholeMessageAndErrorsStayOnStandardError) {
    const std::string register_message =
        "p.cpp:9:main(): Error accessing \tregister\n Please retry.\n     contact a@b.c";
    struct {
        bool prefix_errors;
        out_stream stream;
        std::string message;
        std::string quoted;
        std::string error_text;
    } const cases[] = {
        {false, out_stream::error, register_message,
         R"("p.cpp:9:main(): Error accessing \u0009register\u000a Please retry.\u000a     contact a@b.c")",
         register_message},
        {true, out_stream::error, register_message,
         R"("p.cpp:9:main(): Error accessing \u0009register\u000a Please retry.\u000a     contact a@b.c")",
         "[A1] p.cpp:9:main(): Error accessing \tregister\n[A1]  Please retry.\n"
         "[A1]      contact a@b.c\n"},
        // A status-check message goes to standard output, which carries only JSON.
        {true, out_stream::output, "p.cpp:7:main(): status(0x20) \t!= FT_OK\n",
         R"("p.cpp:7:main(): status(0x20) \u0009!= FT_OK")", ""},
        {false, out_stream::error, "ERROR: Invalid bootloader image. res: -1\n",
         R"("ERROR: Invalid bootloader image. res: -1")",
         "ERROR: Invalid bootloader image. res: -1\n"},
    };
    for (const auto& c : cases) {
        captured_output out;
        json_report report("A1", {.every_chunk = true, .prefix_errors = c.prefix_errors},
                           out.writer());
        report.started();
        report.message(out_stream::error, message_kind::warning,
                       "WARNING: more bytes written than expected.\n");
        report.message(c.stream, message_kind::failure, c.message);
        report.finished(-200);
        const std::string warning = std::string(c.prefix_errors ? "[A1] " : "") +
                                    "WARNING: more bytes written than expected.\n";
        EXPECT_EQ(out.on(out_stream::output),
                  R"({"serial": "A1", "event": "start"})"
                  "\n"
                  R"({"serial": "A1", "event": "failed", "status": -200, "message": )" +
                      c.quoted + "}\n")
            << c.message;
        EXPECT_EQ(out.on(out_stream::error), warning + c.error_text) << c.message;
    }
}

}  // namespace
