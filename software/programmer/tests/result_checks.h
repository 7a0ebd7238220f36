// Checks on what a platform operation gave back, which show its reason when they fail.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "result/result.h"

// Passes when `done` succeeded; else fails with its reason.
template <typename T>
testing::AssertionResult succeeded(const result<T, failure_reason>& done) {
    if (done) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "failed: " << done.error().text;
}

// The reason `done` failed with; none when it succeeded.
template <typename T>
std::optional<std::string> reason_of_failure(const result<T, failure_reason>& done) {
    if (done) {
        return std::nullopt;
    }
    return done.error().text;
}

// The value that `done` gave back; none, failing the test with the reason, when it failed.
template <typename T>
std::optional<T> value_of(const result<T, failure_reason>& done) {
    EXPECT_TRUE(succeeded(done));
    return done ? std::optional<T>(done.value()) : std::nullopt;
}
