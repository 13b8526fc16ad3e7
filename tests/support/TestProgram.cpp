#include "support/TestProgram.hpp"

#include <gtest/gtest.h>

#include <cstdio>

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

// One line per test skipped for a reason, with its name (the brief output gives the reason alone), so a run's
// log tells which tests did not run and why: CI lists those of its run as an ordinary user.
class SkipsWithReasons : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const ::testing::TestResult& result = *test.result();
        if (!result.Skipped()) {
            return;
        }
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.skipped() && part.message()[0] != '\0') {
                std::printf("[  SKIPPED ] %s.%s: %s\n", test.test_suite_name(), test.name(), part.message());
            }
        }
    }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipsWithReasons());
    return RUN_ALL_TESTS();
}

}  // namespace vx::test
