/*
 * Tests that unimplemented endpoints report an issue and then either throw or return a given
 * placeholder, and that reported issues reach whichever reporter is installed. deps::IssueCapture
 * collects issues while it lives and, once destroyed, issues go back to the reporter that was
 * there before, as the nested captures show. With the reporter set to nullptr, reportIssue writes
 * a single "file:line: message" line to stderr. The test main's own reporter turns each issue into
 * a nonfatal gtest failure.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "dependencies/IssueReporting.hpp"
#include "dependencies/Unimplemented.hpp"

namespace deps = vx::deps;

namespace {

struct Attributes {
    int size = 0;
};

}  // namespace

namespace vx::deps {
// Lets gtest print an Issue as "file:line: message" when an EXPECT_EQ on issue vectors fails; it
// sits in vx::deps so argument-dependent lookup finds it.
void PrintTo(const Issue& issue, std::ostream* out) {
    *out << issue.file << ":" << issue.line << ": " << issue.message;
}
}  // namespace vx::deps

TEST(Unimplemented, ThrowingEndpointsReportThenThrow) {
    struct Case {
        std::string endpoint;
        std::function<void()> call;
    };
    // The three unimplemented calls must stay on consecutive lines starting at line: case i
    // expects its issue at line + i, e.g. "urls" at line + 2, so an inserted line would shift
    // every later expectation.
    const int line = __LINE__ + 1;
    auto attributesOfItem = deps::unimplemented<Attributes(const std::string&)>("attributesOfItem");
    auto removeItem = deps::unimplemented<void(const std::string&)>("removeItem");
    auto urls = deps::unimplemented<std::vector<std::string>(int, int)>("urls");
    const Case cases[] = {
        {"attributesOfItem", [&] { attributesOfItem("/tmp"); }},
        {"removeItem", [&] { removeItem("/tmp"); }},
        {"urls", [&] { urls(1, 2); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.endpoint);
        // A fresh capture per case, so each case sees only the one issue its own call reported.
        deps::IssueCapture capture;
        try {
            c.call();
            // Reached only if the call returned instead of throwing.
            ADD_FAILURE() << "did not throw";
        } catch (const deps::UnimplementedError& error) {
            EXPECT_EQ(error.endpoint(), c.endpoint);
            EXPECT_EQ(std::string(error.what()), "Unimplemented: '" + c.endpoint + "'");
        }
        // Reported once, at the line that defined the endpoint.
        const std::vector<deps::Issue> expected{
            {"Unimplemented: '" + c.endpoint + "'", __FILE__, line + static_cast<int>(i)}};
        EXPECT_EQ(capture.issues(), expected);
    }
}

TEST(Unimplemented, PlaceholderEndpointsReportThenReturnIt) {
    deps::IssueCapture capture;
    // The second argument is the value returned after reporting; deps::noResult stands in for it
    // when the endpoint returns void.
    auto open = deps::unimplemented<int(int&, const std::string&)>("open", 0);
    auto presentWindow = deps::unimplemented<void()>("presentWindow", deps::noResult);
    auto title = deps::unimplemented<std::string()>("title", "untitled");
    int panel = 3;
    EXPECT_EQ(open(panel, "window"), 0);
    presentWindow();
    EXPECT_EQ(title(), "untitled");
    // Each call reports again: two calls give two identical messages, with no deduplication.
    EXPECT_EQ(title(), "untitled");
    std::vector<std::string> messages;
    for (const auto& issue : capture.issues()) {
        messages.push_back(issue.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Unimplemented: 'open'", "Unimplemented: 'presentWindow'",
                                                  "Unimplemented: 'title'", "Unimplemented: 'title'"}));
}

TEST(IssueReporting, IssuesFromAnyThreadReachTheReporter) {
    deps::IssueCapture capture;
    // The worker is joined before the test reports, which fixes the expected order: worker issue
    // first.
    std::thread([] { deps::reportIssue("from a worker", "worker.cpp", 12); }).join();
    deps::reportIssue("from the test", "test.cpp", 34);
    const std::vector<deps::Issue> expected{{"from a worker", "worker.cpp", 12}, {"from the test", "test.cpp", 34}};
    EXPECT_EQ(capture.issues(), expected);
}

TEST(IssueReporting, CapturesNestAndRestoreTheReporterBefore) {
    deps::IssueCapture outer;
    deps::reportIssue("first", "a", 1);
    {
        deps::IssueCapture inner;
        deps::reportIssue("second", "a", 2);
        EXPECT_EQ(inner.issues(), (std::vector<deps::Issue>{{"second", "a", 2}}));
    }
    deps::reportIssue("third", "a", 3);
    EXPECT_EQ(outer.issues(), (std::vector<deps::Issue>{{"first", "a", 1}, {"third", "a", 3}}));
}

TEST(IssueReporting, WithoutAReporterOneLineGoesToStderr) {
    // setIssueReporter returns the previous reporter, which is put back right after the capture so
    // later issues still fail tests.
    auto testReporter = deps::setIssueReporter(nullptr);
    ::testing::internal::CaptureStderr();
    deps::reportIssue("something went wrong", "Client.cpp", 42);
    std::string written = ::testing::internal::GetCapturedStderr();
    deps::setIssueReporter(testReporter);
    EXPECT_EQ(written, "Client.cpp:42: something went wrong\n");
}

TEST(IssueReporting, TheTestMainFailsTheRunningTest) {
    // EXPECT_NONFATAL_FAILURE passes only if the statement produces exactly one nonfatal failure
    // whose text contains the given substring.
    EXPECT_NONFATAL_FAILURE(deps::reportIssue("reported to the test"), "reported to the test");
    // The placeholder 1 is returned normally; the failure comes from the report alone.
    EXPECT_NONFATAL_FAILURE(deps::unimplemented<int()>("endpoint", 1)(), "Unimplemented: 'endpoint'");
}
