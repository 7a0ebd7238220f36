// The bridge library as users have it: reads that wait for the next packet as the vendor's do,
// the Linux flavour whose pipe calls take a time-out, libraries that lack calls the program never
// makes, and on Windows the two flavours of the vendor's library, each seeing only the boards of
// its driver.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "harness.h"

namespace {

using BridgeLibrary = ProgrammerRun;

size_t count_calls(const std::string& trace, const std::string& name) {
    const auto lines = parse_trace(trace);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const trace_line& l) { return l.name == name; }));
}

TEST_F(BridgeLibrary, ABoardBehindABridgeThatBehavesLikeTheRealPartIsProgrammedExactly) {
    // Reads wait for the next packet, notifications announce more than arrives, and replies come
    // on both IN pipes in turn: a read too many stops the notifications of the other pipe.
    const std::string image = make_image(9000);
    const run_result r = run({image}, R"({"board": {"blocking_reads": true, "notify_extra": 3,
                                                    "reply_pipe": "alternate",
                                                    "programming_time_us": 500}})");
    EXPECT_EQ(r.out, expected_success_out(image, 9000));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.flash == image_bytes(9000)) << "flash differs";
    EXPECT_EQ(count_calls(r.trace, "board violation"), 0u);
}

TEST_F(BridgeLibrary, EveryPipeCallOfTheTimeoutFlavourIsBoundedByItsPipesTimeout) {
    if (!testing_timeout_flavour()) {
        GTEST_SKIP() << "only the time-out flavour's pipe calls take a time-out";
    }
    const std::string image = make_image(5002);
    const run_result r = run({image}, R"({"board": {"blocking_reads": true}})");
    ASSERT_EQ(r.status, 0) << r.err;
    size_t transfers = 0;
    for (const trace_line& line : parse_trace(r.trace)) {
        if (line.name != "FT_ReadPipe" && line.name != "FT_WritePipe") {
            continue;
        }
        ++transfers;
        const auto pipe = static_cast<uint8_t>(std::stoul(line.fields.at("pipe"), nullptr, 16));
        EXPECT_EQ(line.fields.at("timeout"), std::to_string(pipe_timeout_ms(pipe)))
            << line.name << " " << line.rest;
    }
    EXPECT_GT(transfers, 20u);
    EXPECT_EQ(count_calls(r.trace, "FT_WritePipeAsync"), 0u);
}

TEST_F(BridgeLibrary, InTheTimeoutFlavourAReadThatFindsNothingMoreHoldsUpTheOtherPipeBriefly) {
    if (!testing_timeout_flavour()) {
        GTEST_SKIP() << "without a time-out such a read waits for the next packet on its pipe";
    }
    // Every reply comes as exactly a buffer's worth of bytes, announced as 3 more: the piece
    // read after the full one finds nothing, while the next reply is due on the other pipe.
    const std::string image = make_image(5);
    const run_result r = run({image}, R"({"board": {"blocking_reads": true, "notify_extra": 3,
                                                    "reply_pipe": "alternate",
                                                    "reply_prefix": "55",
                                                    "reply_prefix_repeat": 8187}})");
    EXPECT_EQ(r.out, expected_success_out(image, 5));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    size_t ran_out = 0;
    for (const trace_line& line : parse_trace(r.trace)) {
        ran_out +=
            line.name == "FT_ReadPipe" && line.fields.at("length") == "3" && line.status == 19;
    }
    EXPECT_GE(ran_out, 5u) << "one for each register read";
}

TEST_F(BridgeLibrary, ALibraryWithoutCallsTheProgramNeverMakesIsTaken) {
    const std::string image = make_image(5);
    // Both list no device, so a library that was taken ends the run as an empty list does.
    for (const library lib : {library::lists_nothing, library::without_unused_calls}) {
        const run_result r = run({image}, "", lib);
        EXPECT_EQ(r.out, "Reading file " + image + "\nPreparing to program 8 bytes\n");
        EXPECT_EQ(r.err, "") << "the loader took it";
        EXPECT_EQ(r.status, os_status(-100));
    }
}

TEST_F(BridgeLibrary, OnWindowsABoardBehindEitherFlavourIsProgrammed) {
    if (!testing_windows()) {
        GTEST_SKIP() << "the WinUSB flavour of the library exists on Windows only";
    }
    const std::string image = make_image(5002);
    struct {
        const char* what;
        library lib;
    } const cases[] = {
        {"the WinUSB flavour alone", library::winusb_simulated},
        {"the WinUSB flavour after one that lists nothing",
         library::lists_nothing_then_winusb_simulated},
    };
    for (const auto& c : cases) {
        const run_result r = run({image}, "", c.lib);
        EXPECT_EQ(r.out, expected_success_out(image, 5002)) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(r.flash == image_bytes(5002) + std::string(2, '\0'))
            << c.what << ": flash differs";
        EXPECT_EQ(count_calls(r.trace, "FT_CreateDeviceInfoList"), 1u) << c.what;
    }
}

}  // namespace
