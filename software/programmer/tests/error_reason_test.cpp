// The platform's failure reasons as messages take them: one line, no closing period.
#include "platform/error_reason.h"

#include <gtest/gtest.h>

#include <cstring>

#include "error_codes.h"

namespace {

TEST(ErrorReason, IsOneLineWithoutAClosingPeriod) {
    for (const int code : {NO_SUCH_FILE, NO_SUCH_FOLDER, IS_A_FOLDER}) {
        const std::string reason = reason_of(code);
        // An ASSERT, because the calls to back() below are undefined on an empty string.
        ASSERT_NE(reason, "") << code;
        EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << code << ": " << reason;
        EXPECT_NE(reason.back(), '.') << code << ": " << reason;
        // Cutting off a line end or a period could leave a space behind it.
        EXPECT_NE(reason.back(), ' ') << code << ": " << reason;
#ifndef _WIN32
        EXPECT_EQ(reason, std::strerror(code));
#endif
    }
}

#ifdef _WIN32
TEST(ErrorReason, NamesACodeThatTheSystemHasNoTextFor) {
    // A code without a system text is given in decimal: 0x2000FFFF is 536870912 + 65535 =
    // 536936447.
    EXPECT_EQ(reason_of(0x2000FFFF), "Unknown error 536936447");
}
#endif

}  // namespace
