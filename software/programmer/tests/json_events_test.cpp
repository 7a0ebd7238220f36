// The JSON Lines events of a run: what each event holds, and what stays off standard output.
#include "report/json_events.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"

namespace {

// Tells json_events what happens to a board, call by call, and compares what captured_output
// collected on each stream with the expected text. Standard output must hold JSON lines alone,
// while warnings and failure texts for people go to standard error. The label made here has
// neither a slot nor the flag for several boards, so its events name the serial number only.
// success() and tell_success() supply a finished outcome and a complete run; the other tests call
// just the events they are about.
board_label board(const std::string& serial) {
    return {serial, 0, std::nullopt, false};
}

// The status keeps its default, which the done event shows as 0.
board_outcome success(double seconds) {
    board_outcome outcome;
    outcome.seconds = seconds;
    outcome.attempts = 1;
    outcome.bootloader_version = 3;
    outcome.finish_confirmed = true;
    return outcome;
}

// A board's whole successful run as the run tells it, a 5002-byte image in two chunks.
void tell_success(board_events& events) {
    // The calls follow the order of a real run. The steps, the normal messages and the
    // progress_drawn calls leave no trace in the JSON; started, bootloader_found, chunk_taken and
    // finished each give one line.
    events.started();
    events.step(run_step::restarting);
    events.message(out_stream::output, message_kind::normal,
                   "Rebooting board into bootloader mode.\n");
    events.step(run_step::checking);
    events.bootloader_found(3);
    events.message(out_stream::output, message_kind::normal,
                   "Bootloader loaded, version: 3\nStarting programming\n");
    events.step(run_step::programming);
    events.progress_drawn(0, 1251);
    // Counts are in words here and in bytes in the event: 1024 becomes 4096, and the total of 1251
    // becomes 5004, which is the 5002-byte image with its last word completed.
    events.chunk_taken(1024, 1251);
    events.progress_drawn(1024, 1251);
    events.chunk_taken(1251, 1251);
    events.progress_drawn(1251, 1251);
    events.progress_ended();
    events.step(run_step::finishing);
    // The event rounds the seconds to three decimals, giving 3.602.
    events.finished(success(3.6021));
}

TEST(JsonEvents, OneBoardTellsEveryChunkAndNothingHuman) {
    captured_output out;
    const std::string sha256(64, 'a');
    json_events events(board("VK000001"),
                       {.every_chunk = true, .tag_errors = false, .sha256 = sha256}, out.writer());
    tell_success(events);
    EXPECT_EQ(out.on(out_stream::output),
              R"({"serial": "VK000001", "event": "start", "sha256": ")" + sha256 + R"("}
{"serial": "VK000001", "event": "bootloader", "version": 3}
{"serial": "VK000001", "event": "progress", "bytes": 4096, "total": 5004}
{"serial": "VK000001", "event": "progress", "bytes": 5004, "total": 5004}
{"serial": "VK000001", "event": "done", "status": 0, "finish_confirmed": true, "seconds": 3.602}
)");
    // The normal messages must not move to standard error either; they are dropped.
    EXPECT_EQ(out.on(out_stream::error), "");
}

TEST(JsonEvents, SeveralBoardsTellTenthsAndStartAfreshAfterARetry) {
    captured_output out;
    json_events events(board("A1"), {.every_chunk = false, .tag_errors = true, .sha256 = ""},
                       out.writer());
    // Of 1000 words a tenth is 100. The calls with 50, 150 and 250 words reach no new tenth and
    // give no event; those with 100, 200 and 300 give one each.
    for (uint32_t sent = 100; sent <= 300; sent += 100) {
        events.chunk_taken(sent - 50, 1000);
        events.chunk_taken(sent, 1000);
    }
    // Only the attempt's number appears in the retry event, not the 3.
    events.retrying(2, 3);
    // The first tenth was already told before the retry. It is told again because the new attempt
    // starts from nothing, so a reader sees the bytes fall from 1200 back to 400.
    events.chunk_taken(100, 1000);
    std::string expected;
    for (uint32_t sent = 100; sent <= 300; sent += 100) {
        expected += R"({"serial": "A1", "event": "progress", "bytes": )" +
                    std::to_string(sent * 4) + R"(, "total": 4000})" + "\n";
    }
    expected += R"({"serial": "A1", "event": "retry", "attempt": 2})"
                "\n"
                R"({"serial": "A1", "event": "progress", "bytes": 400, "total": 4000})"
                "\n";
    EXPECT_EQ(out.on(out_stream::output), expected);
}

TEST(JsonEvents, AFailureCarriesItsWholeTextAndErrorsStayOnStandardError) {
    const std::string register_message =
        "p.cpp:9:main(): Error accessing \tregister\n Please retry.\n     contact a@b.c";
    struct {
        // Whether each line on standard error starts with the board's tag.
        bool tag_errors;
        // The stream the failure message is sent to. A failure for standard output appears in the
        // event alone.
        out_stream stream;
        std::string failure;  // as the outcome carries it
        // The expected JSON string. Line ends within the text are escaped, while one at its very
        // end is left out.
        std::string quoted;
        // The failure's expected text on standard error. Untagged text passes unchanged; with tags
        // each line gets its own, and a last line without a line end receives one.
        std::string error_text;
    } const cases[] = {
        {false, out_stream::error, register_message,
         R"("p.cpp:9:main(): Error accessing \u0009register\u000a Please retry.\u000a     contact a@b.c")",
         register_message},
        {true, out_stream::error, register_message,
         R"("p.cpp:9:main(): Error accessing \u0009register\u000a Please retry.\u000a     contact a@b.c")",
         "[A1] p.cpp:9:main(): Error accessing \tregister\n[A1]  Please retry.\n"
         "[A1]      contact a@b.c\n"},
        // Its characters stay as they are, and a byte that is no UTF-8 becomes U+FFFD.
        {false, out_stream::error, "ERROR: Cannot read \xC5\x81ukasz\xFF.bin\n",
         "\"ERROR: Cannot read \xC5\x81ukasz\xEF\xBF\xBD.bin\"",
         "ERROR: Cannot read \xC5\x81ukasz\xFF.bin\n"},
        // A status-check message goes to standard output, which carries only JSON; the line that
        // says what to change follows it on standard error, and the event holds both.
        {true, out_stream::output,
         "p.cpp:7:main(): status(0x11) \t!= FT_OK\nERROR: use release 1.0.4\n",
         R"("p.cpp:7:main(): status(0x11) \u0009!= FT_OK\u000aERROR: use release 1.0.4")", ""},
    };
    for (const auto& c : cases) {
        captured_output out;
        json_events events(board("A1"),
                           {.every_chunk = true, .tag_errors = c.tag_errors, .sha256 = ""},
                           out.writer());
        events.started();
        // A warning is sent in every case to show that it reaches standard error, tagged like the
        // failure, and stays out of the failed event's message.
        events.message(out_stream::error, message_kind::warning,
                       "WARNING: more bytes written than expected.\n");
        events.message(c.stream, message_kind::failure, c.failure);
        board_outcome outcome;
        outcome.status = -200;
        // The same text is given twice, as a message and in the outcome, yet it must appear once
        // in the JSON, within the failed event.
        outcome.failure = c.failure;
        events.finished(outcome);
        const std::string warning = std::string(c.tag_errors ? "[A1] " : "") +
                                    "WARNING: more bytes written than expected.\n";
        EXPECT_EQ(out.on(out_stream::output),
                  R"({"serial": "A1", "event": "start"})"
                  "\n"
                  R"({"serial": "A1", "event": "failed", "status": -200, "message": )" +
                      c.quoted + "}\n")
            << c.failure;
        EXPECT_EQ(out.on(out_stream::error), warning + c.error_text) << c.failure;
    }
}

TEST(JsonEvents, ADoneBoardThatStoppedAnsweringBeforeItsFinishSaysSo) {
    captured_output out;
    json_events events(board("A1"), {}, out.writer());
    board_outcome outcome = success(1.5);
    // The programming itself succeeded, so the event stays done with status 0, and only this field
    // tells the difference.
    outcome.finish_confirmed = false;
    // No start was told before, so the done event is the whole output.
    events.finished(outcome);
    EXPECT_EQ(out.on(out_stream::output),
              R"({"serial": "A1", "event": "done", "status": 0, "finish_confirmed": false, )"
              R"("seconds": 1.500})"
              "\n");
}

TEST(JsonEvents, AStoppedBoardIsInterruptedNotFailed) {
    captured_output out;
    json_events events(board("A1"), {}, out.writer());
    board_outcome outcome;
    outcome.status = INTERRUPTED_STATUS;
    // The flag decides the kind of event. The status and the failure text are set as well, but the
    // interrupted event carries neither.
    outcome.interrupted = true;
    outcome.failure = "ERROR: Interrupted.\n";
    events.finished(outcome);
    EXPECT_EQ(out.on(out_stream::output), "{\"serial\": \"A1\", \"event\": \"interrupted\"}\n");
}

TEST(JsonEvents, ABoardThatMadeNoProgressIsAStalledEventAndAWarningOnStandardError) {
    for (const bool several : {false, true}) {
        captured_output out;
        // The location and the slot are given both times; the last field decides whether the event
        // and the tag on standard error name them.
        json_events events({"A1", 4, "S4", several},
                           {.every_chunk = !several, .tag_errors = several, .sha256 = ""},
                           out.writer());
        // Waiting alone is silent, even at 60 seconds; the event and the warning come from
        // stalled().
        events.waiting(59);
        events.waiting(60);
        events.stalled(60);
        const std::string board =
            several ? R"("serial": "A1", "location": 4, "slot": "S4")" : R"("serial": "A1")";
        EXPECT_EQ(out.on(out_stream::output),
                  "{" + board + R"(, "event": "stalled", "seconds": 60})" + "\n");
        EXPECT_EQ(out.on(out_stream::error),
                  std::string(several ? "[S4 A1] " : "") +
                      "WARNING: The board has made no progress for 60 s\n");
    }
}

TEST(JsonEvents, SocketsNameTheirLocationAndTheirSlot) {
    struct {
        board_label label;
        std::string fields;
    } const cases[] = {
        {{"VK1", 7, std::nullopt, false}, R"("serial": "VK1")"},
        {{"VK1", 7, std::nullopt, true}, R"("serial": "VK1", "location": 7)"},
        {{"VK1", 7, "A3", true}, R"("serial": "VK1", "location": 7, "slot": "A3")"},
        {{"V\x1b[2J", 0, std::nullopt, false}, R"("serial": "V\u001b[2J")"},
    };
    for (const auto& c : cases) {
        // The fields come without braces, so an event can put its own after them. The location 7
        // is left out while the label's flag is false, and a control character in a serial number
        // is escaped.
        EXPECT_EQ(json_board_fields(c.label), c.fields);
    }
}

}  // namespace
