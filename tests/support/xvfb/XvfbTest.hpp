#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/xvfb/FailureLog.hpp"
#include "support/xvfb/Xvfb.hpp"

namespace vx::test {

// A fixture whose suite shares one private Xvfb; display failures go to `failures_`, which
// must stay empty. A fixture that overrides TearDown releases its connections first, then
// calls this one.
class XvfbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    static const std::string& display();

    FailureLog failures_;

private:
    static Xvfb* xvfb_;
};

}  // namespace vx::test
