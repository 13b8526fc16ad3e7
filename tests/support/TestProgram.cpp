#include "support/TestProgram.hpp"

#include <gtest/gtest.h>

#include "dependencies/DefaultValues.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dependencies/IssueReporting.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::test {

namespace {

// Each test starts with freshly built test values, whatever earlier tests did to theirs.
class FreshTestValues : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { vx::deps::resetTestValues(); }
};

}  // namespace

int runTestProgram(int argc, char** argv) {
    // The thread that runs main owns the main run loop and the main queue.
    vx::dispatch::initializeMainThread();

    // Keys fall back to their test values, and every reported issue fails the running test.
    vx::deps::setProcessContext(vx::deps::DependencyContext::test);
    vx::deps::setIssueReporter([](const vx::deps::Issue& issue) {
        GTEST_MESSAGE_AT_(issue.file.c_str(), issue.line, issue.message.c_str(),
                          ::testing::TestPartResult::kNonFatalFailure);
    });

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshTestValues());
    return RUN_ALL_TESTS();
}

}  // namespace vx::test
