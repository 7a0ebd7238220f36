// The check messages' exact bytes.
#include "report/failure_messages.h"

#include <gtest/gtest.h>

namespace {

TEST(FailureReport, MessagesAreByteExact) {
    // The status is printed in lowercase hexadecimal without padding, so 32 becomes 0x20. The tab
    // before "!=" belongs to the message.
    EXPECT_EQ(status_check_message("software/programmer/programmer.cpp", 42, 32),
              "software/programmer/programmer.cpp:42:main(): status(0x20) \t!= FT_OK\n");
    EXPECT_EQ(status_check_message("p.cpp", 7, 0xDEADBEEF),
              "p.cpp:7:main(): status(0xdeadbeef) \t!= FT_OK\n");
    EXPECT_EQ(null_check_message("p.cpp", 9), "p.cpp:9:main():  NULL expression \tencountered \n");
    // Unlike the two check messages, this one ends without a newline, right after the contact it
    // was given.
    EXPECT_EQ(register_error_message("p.cpp", 11, "help@example.com"),
              "p.cpp:11:main(): Error accessing \tregister\n"
              " Please retry, as this might be a sporadic issue.\n"
              "     If retrying two or three times does not work, please contact help@example.com");
}

}  // namespace
