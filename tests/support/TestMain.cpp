#include <gtest/gtest.h>

#include "dispatch/Runtime.hpp"

int main(int argc, char** argv) {
    // The thread that runs main owns the main run loop and the main queue.
    vx::dispatch::initializeMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
