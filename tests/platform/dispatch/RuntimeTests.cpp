/*
 * Checks that isMainThread is true on the test runner's thread and false on a newly started
 * thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dispatch/Runtime.hpp"

TEST(Runtime, TheTestMainThreadIsTheMainThread) {
    EXPECT_TRUE(vx::dispatch::isMainThread());
    bool other = true;
    std::thread([&] { other = vx::dispatch::isMainThread(); }).join();
    EXPECT_FALSE(other);
}
