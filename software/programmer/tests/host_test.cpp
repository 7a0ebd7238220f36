// The computer's name as a log record takes it: known, and plain text without padding.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostName, IsTheNameAloneWithoutZerosOrLineEnds) {
    const std::string name = host_name();
    ASSERT_NE(name, "");
    EXPECT_EQ(name.find('\0'), std::string::npos) << name.size() << " bytes";
    EXPECT_EQ(name.find_first_of("\r\n"), std::string::npos) << name;
}

}  // namespace
