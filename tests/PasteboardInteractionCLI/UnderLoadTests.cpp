// The helper under fast copying, early signals and a display that goes away, with real processes.
// Each test repeats its scene many times; runs that need no shared state go in parallel.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteractionCLI/Copier.hpp"
#include "PasteboardInteractionCLI/HelperHarness.hpp"

namespace vx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `run(i)` for i in [0, count) on `workers` threads. A run that throws fails the test instead of
// ending the program (which would leave the other runs' processes behind). No run starts after
// `budget`: a machine too slow for the scene fails it in bounded time. The runs that ended.
std::vector<bool> inParallel(int count, unsigned workers, std::chrono::seconds budget,
                             const std::function<void(int)>& run) {
    const auto deadline = Clock::now() + budget;
    std::atomic<int> next{0};
    std::vector<bool> ended(static_cast<std::size_t>(count));
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < std::max(1u, workers); ++w) {
        threads.emplace_back([&] {
            for (int i = next++; i < count && Clock::now() < deadline; i = next++) {
                try {
                    run(i);
                    std::lock_guard lock(mutex);
                    ended[static_cast<std::size_t>(i)] = true;
                } catch (const std::exception& e) {
                    std::lock_guard lock(mutex);
                    errors.push_back("run " + std::to_string(i) + ": " + e.what());
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors) ADD_FAILURE() << error;
    const auto left = std::count(ended.begin(), ended.end(), false) - static_cast<long>(errors.size());
    EXPECT_EQ(left, 0) << left << " runs did not start within " << budget.count() << " s";
    return ended;
}

unsigned machineWorkers(unsigned most) { return std::clamp(std::thread::hardware_concurrency(), 2u, most); }

// Two windows alternate copies every 10 ms: an editor's plain texts, and secrets that must never
// leave (a password manager's marked copies and a blocked application's). A copy that lands while
// the helper reads the one before must not lend it its text, its application or its markers.
TEST(HelperUnderLoad, FastAlternatingCopiesSendNoSecretAndNoTextTwice) {
    HelperSession::Options options;
    options.blockedApplications = "org.example.Blocked";
    HelperSession session(options);
    ASSERT_TRUE(session.waitUntilDelivering());

    enum Application : std::size_t { editor, vault, blocked };
    Copier copier(session.display(), {{"org.example.Editor"}, {"org.example.Vault", true}, {"org.example.Blocked"}});
    // First a copy that surely arrives: it tells the change count the copies below start from.
    std::vector<Copier::Copy> copies{{editor, "start", 300ms}};
    constexpr int count = 400;
    for (int i = 1; i <= count; ++i) {
        const Application application = i % 2 == 0 ? editor : (i % 4 == 1 ? vault : blocked);
        const char* prefix = application == editor ? "plain " : application == vault ? "secret " : "blocked ";
        copies.push_back({application, prefix + std::to_string(i), 10ms});
    }
    copier.start(std::move(copies));

    std::vector<ListenerRequest> arrived;
    const auto deadline = Clock::now() + 30s;
    bool done = false;
    while (!done && Clock::now() < deadline) {
        done = copier.wait(0ms);
        if (auto request = session.listener().nextRequest(done ? 1500ms : 20ms)) {
            arrived.push_back(*request);
            done = false;
        }
    }
    ASSERT_TRUE(copier.wait(0ms)) << "the copies took too long";

    std::optional<std::int64_t> base;
    std::map<std::string, int> seen;
    int plain = 0;
    for (const auto& request : arrived) {
        if (request.text.rfind("probe ", 0) == 0) continue;
        ++seen[request.text];
        if (request.text == "start") {
            base = request.changeCount;
            continue;
        }
        ASSERT_TRUE(base) << "arrived before the start copy: " << request.text;
        ASSERT_EQ(request.text.rfind("plain ", 0), 0u) << "a secret left: " << request.text;
        const int index = std::stoi(request.text.substr(6));
        EXPECT_EQ(request.changeCount, *base + index) << request.text << " arrived with another copy's count";
        ++plain;
    }
    for (const auto& [text, times] : seen) EXPECT_EQ(times, 1) << text << " arrived " << times << " times";
    ASSERT_TRUE(base) << "the start copy never arrived";
    // Not vacuous: the helper kept up with a good share of the editor's copies.
    EXPECT_GE(plain, 10);
    std::cout << "[ copies ] " << plain << " of " << count / 2 << " plain copies arrived\n";
}

// SIGTERM at random moments right after the spawn: from the moment the helper has SIGTERM blocked,
// the signal ends it with status 0. Earlier, in the launcher's forked child before exec or in the
// first instants after it, the signal's default action still applies; those runs are counted.
TEST(HelperUnderLoad, SigtermSoonAfterTheSpawnEndsWithStatus0OnceBlocked) {
    RuntimeDirectory runtime;
    auto parent = startParent();
    const std::vector<std::string> argv{helperPath(), "--parent-pid", std::to_string(parent->pid()),
                                        "--message-port-identifier", "early"};
    const std::vector<std::string> env{"DISPLAY=" + sharedXvfb().displayName(), runtime.environmentEntry()};

    struct Run {
        bool blockedBeforeSignal = false;
        std::optional<int> status;
    };
    constexpr int runs = 200;
    std::vector<Run> results(runs);
    const auto ended = inParallel(runs, 4, 120s, [&](int i) {
        std::mt19937 random(static_cast<unsigned>(i) * 7919u + 17u);
        ChildProcess helper(argv, env);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 50'000)(random)));
        results[i].blockedBeforeSignal = waitUntilSignalBlocked(helper.pid(), helperPath(), SIGTERM, 0ms);
        helper.signal(SIGTERM);
        results[i].status = helper.wait(10s);
    });

    int blocked = 0;
    int killedEarly = 0;
    for (int i = 0; i < runs; ++i) {
        if (!ended[static_cast<std::size_t>(i)]) continue;
        const auto& run = results[i];
        ASSERT_TRUE(run.status) << "run " << i << " did not end";
        const bool exited0 = WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0;
        const bool killedByTerm = WIFSIGNALED(*run.status) && WTERMSIG(*run.status) == SIGTERM;
        if (run.blockedBeforeSignal) {
            ++blocked;
            EXPECT_TRUE(exited0) << "run " << i << ": signalled after the block, wait status " << *run.status;
        } else {
            EXPECT_TRUE(exited0 || killedByTerm) << "run " << i << ": wait status " << *run.status;
            killedEarly += killedByTerm ? 1 : 0;
        }
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Not vacuous: most signals come after the block. (A sanitizer's runtime starts before any code of
    // the helper's own and takes tens of milliseconds, so there most come before it.)
    EXPECT_GT(blocked, runs / 2);
#endif
    std::cout << "[ sigterm ] " << blocked << " of " << runs << " runs were signalled after the block; " << killedEarly
              << " were signalled before it and ended by the signal\n";
}

// The display goes away while copies are being made: the pasteboard and the workspace both notice,
// and the helper prints exactly one line and ends with status 69.
TEST(HelperUnderLoad, LosingTheDisplayWhileCopyingPrintsOneLineAndEndsWith69) {
    struct Run {
        bool delivering = false;
        std::optional<int> status;
        std::vector<std::string> lines;
    };
    constexpr int runs = 100;
    std::vector<Run> results(runs);
    const auto ended = inParallel(runs, machineWorkers(8), 240s, [&](int i) {
        std::mt19937 random(static_cast<unsigned>(i) * 104729u + 3u);
        Xvfb xvfb;
        HelperSession::Options options;
        options.display = xvfb.displayName();
        options.identifier = "lost-" + std::to_string(i);
        options.captureHelperStandardError = true;
        HelperSession session(options);
        results[i].delivering = session.waitUntilDelivering().has_value();
        Copier copier(xvfb.displayName(), {{"org.example.Editor"}, {"org.example.Notes"}});
        std::vector<Copier::Copy> copies;
        for (int c = 0; c < 1000; ++c) copies.push_back({static_cast<std::size_t>(c % 2), "copy " + std::to_string(c), 2ms});
        copier.start(std::move(copies));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 40)(random)));
        xvfb.kill();
        results[i].status = session.waitForExit(10s);
        // What it printed: up to the end of its output, or a little while when something else (an
        // orphan of its own) keeps the pipe open or it goes on printing.
        const auto linesDeadline = Clock::now() + 2s;
        while (auto line = session.helper().readLine(std::chrono::milliseconds(remainingMs(linesDeadline)))) {
            results[i].lines.push_back(*line);
        }
    });

    for (int i = 0; i < runs; ++i) {
        if (!ended[static_cast<std::size_t>(i)]) continue;
        const auto& run = results[i];
        EXPECT_TRUE(run.delivering) << "run " << i;
        EXPECT_EQ(run.status, 69) << "run " << i;
        ASSERT_EQ(run.lines.size(), 1u) << "run " << i << ": " << (run.lines.empty() ? "" : run.lines[0]);
        EXPECT_EQ(run.lines[0].rfind("vx: lost the X display", 0), 0u) << "run " << i << ": " << run.lines[0];
    }
}

}  // namespace
}  // namespace vx::test
