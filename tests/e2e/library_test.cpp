// The bridge library as users have it: libraries that lack calls the program never makes.
#include <gmock/gmock.h>

#include <string>

#include "harness.h"

namespace {

using BridgeLibrary = ProgrammerRun;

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

}  // namespace
