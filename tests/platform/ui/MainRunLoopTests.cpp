/*
 * Checks that Qt's event loop, driven by `execUntil`, serves the main dispatch queue, run-loop
 * timers and read sources, and main-queue timer sources, all on the main thread. It also checks
 * that nested runs (`runOnce` and a nested `QEventLoop`) run no other main-queue item, and that
 * `Application` is single and main-thread only. The last two tests check that closing the last
 * window does not end a wait, and that `execUntil` looks at its condition again after someone else
 * ends the loop. Each fixture test first calls `qtApplication()` so a Qt application exists.
 */
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "dispatch/DispatchQueue.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"
#include "dispatch/TimerSource.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Application.hpp"
#include "ui/Window.hpp"

namespace vx::ui {
namespace {

using dispatch::DispatchQueue;
using dispatch::DispatchTime;
using dispatch::DispatchTimeInterval;
using dispatch::RunLoop;
using testing::execUntil;

class MainRunLoop : public ::testing::Test {
protected:
    void SetUp() override { testing::qtApplication(); }
};

TEST_F(MainRunLoop, QtsLoopServesMainQueueTimersAndSourcesOnTheMainThread) {
    // Non-blocking, so the drain in the read handler cannot stall the main thread; a write from
    // another thread makes it readable.
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    auto loop = RunLoop::main();
    // Atomic because `onMain` may run on any thread; each handler found off the main thread adds
    // one.
    std::atomic<int> offMain{0};
    auto onMain = [&] {
        if (!dispatch::isMainThread()) ++offMain;
    };
    bool item = false, timerSource = false, loopTimer = false, source = false, qtTimer = false;
    const auto sourceId = loop->addReadSource(event, [&] {
        // Reading an eventfd returns its counter and resets it to zero, so the source is drained
        // after one signal.
        std::uint64_t v = 0;
        [[maybe_unused]] auto n = ::read(event, &v, sizeof v);
        onMain();
        source = true;
    });
    const auto timerId = loop->addTimer(DispatchTime::now() + DispatchTimeInterval::milliseconds(5), std::nullopt, [&] {
        onMain();
        loopTimer = true;
    });
    // The handler is set before `resume()`, so the first firing already has it.
    auto timer = dispatch::TimerSource::make(DispatchQueue::main());
    timer->schedule(DispatchTime::now() + DispatchTimeInterval::milliseconds(5));
    timer->setEventHandler([&] {
        onMain();
        timerSource = true;
    });
    timer->resume();
    // Queued and signalled from other threads while Qt's loop waits.
    QTimer::singleShot(5, [&] {
        qtTimer = true;
        // The main-queue item and the eventfd write both come from a thread other than main, while
        // Qt's loop is waiting.
        std::thread([&] {
            DispatchQueue::main().async([&] {
                onMain();
                item = true;
            });
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(event, &one, sizeof one);
        }).detach();
    });
    // All five kinds of work must have run before the wait ends.
    EXPECT_TRUE(execUntil([&] { return item && timerSource && loopTimer && source && qtTimer; }));
    EXPECT_EQ(offMain.load(), 0);
    // Timer, run-loop timer and read source are all removed before the descriptor they watch is
    // closed.
    timer->cancel();
    loop->removeTimer(timerId);
    loop->removeSource(sourceId);
    ::close(event);
}

TEST_F(MainRunLoop, RunsNestedInAMainQueueItemRunNoOtherItem) {
    auto loop = RunLoop::main();
    // The two "during" flags start true, so the `EXPECT_FALSE` checks pass only if the assignments
    // after each nested run really happen.
    bool later = false, laterDuringRunOnce = true, laterDuringQtLoop = true, timerInQtLoop = false, done = false;
    DispatchQueue::main().async([&] {
        // Queued from inside a running main-queue item; it must wait until that outer item
        // returns.
        DispatchQueue::main().async([&] { later = true; });
        // The run loop's own nested run.
        loop->runOnce(DispatchTime::now() + DispatchTimeInterval::milliseconds(5));
        laterDuringRunOnce = later;
        // A nested Qt loop (a modal dialog's) serves run-loop timers but not the main queue.
        QEventLoop nested;
        loop->addTimer(DispatchTime::now() + DispatchTimeInterval::milliseconds(5), std::nullopt, [&] {
            timerInQtLoop = true;
            // Parented to `nested`, so the single shot quits exactly that loop 10 ms after the
            // run-loop timer fires.
            QTimer::singleShot(10, &nested, &QEventLoop::quit);
        });
        nested.exec();
        laterDuringQtLoop = later;
        done = true;
    });
    EXPECT_TRUE(execUntil([&] { return done && later; }));
    EXPECT_FALSE(laterDuringRunOnce);
    EXPECT_TRUE(timerInQtLoop);
    EXPECT_FALSE(laterDuringQtLoop);
}

TEST_F(MainRunLoop, TheApplicationIsOneAndMadeOnTheMainThread) {
    int argc = 1;
    char name[] = "second";
    char* argv[] = {name, nullptr};
    // Throws because the fixture's application already exists.
    EXPECT_THROW(Application(argc, argv), std::logic_error);
    bool threw = false;
    std::thread([&] {
        try {
            // Off the main thread the constructor must also throw `std::logic_error`.
            Application offMain(argc, argv);
        } catch (const std::logic_error&) {
            threw = true;
        }
    }).join();
    EXPECT_TRUE(threw);
}

// The application ends when it decides to: closing its last window (a panel, a modal) does
// not end the loop a wait runs.
TEST_F(MainRunLoop, ClosingTheLastWindowDoesNotEndTheLoop) {
    // Hides earlier top-level widgets so the new window is the only one shown when it closes.
    for (QWidget* widget : QApplication::topLevelWidgets()) widget->hide();
    auto window = Window::make();
    window->show();
    bool later = false;
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    QTimer::singleShot(30, [&] { later = true; });
    EXPECT_TRUE(execUntil([&] { return later; }));
}

// A loop ended by someone else in the turn that made the condition true: the wait holds.
TEST_F(MainRunLoop, RunUntilLooksAtItsConditionOnceMoreBeforeReportingATimeOut) {
    bool done = false;
    QTimer::singleShot(0, [&] {
        done = true;
        // Ends the loop in the same turn that makes `done` true; `execUntil` must still report
        // success.
        QCoreApplication::exit(0);
    });
    EXPECT_TRUE(execUntil([&] { return done; }));
}

}  // namespace
}  // namespace vx::ui
