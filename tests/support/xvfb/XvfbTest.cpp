/*
 * One Xvfb serves a whole test suite: it is made before the suite's first test and deleted after
 * its last. Each test ends by checking failures_.
 */
#include "support/xvfb/XvfbTest.hpp"

#include <vector>

namespace vx::test {

Xvfb* XvfbTest::xvfb_ = nullptr;

void XvfbTest::SetUpTestSuite() { xvfb_ = new Xvfb(); }

void XvfbTest::TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
}

// Comparing with an empty vector makes a failing check print every recorded message.
void XvfbTest::TearDown() { EXPECT_EQ(failures_.messages(), std::vector<std::string>{}); }

const std::string& XvfbTest::display() { return xvfb_->displayName(); }

}  // namespace vx::test
