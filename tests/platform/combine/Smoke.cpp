/*
 * Checks that a subject, map, filter and sink chain builds and delivers: 1 doubles to 2 and is
 * filtered out by the v > 2 test, while 2 doubles to 4 and gets through, so only 4 is collected.
 */
#include <gtest/gtest.h>

#include "combine/Combine.hpp"

using namespace vx::combine;

TEST(CombineSmoke, PipelineCompiles) {
    PassthroughSubject<int> subject;
    std::vector<int> got;
    auto c = subject | map([](int v) { return v * 2; }) | filter([](int v) { return v > 2; }) |
             sink([&](int v) { got.push_back(v); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(got, (std::vector<int>{4}));
}
