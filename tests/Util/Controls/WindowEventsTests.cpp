/*
 * Tests the window helpers around NSWindow. It covers the key-or-close event publisher, the
 * waitForClose and waitForResignKeyOrClose tasks under each order of close and cancellation, the
 * closeBtnOnly style applied by NSWindow::apply, and the main-actor hand-over functions. All tests
 * run on the main thread after qtApplication() in SetUp. Asynchronous outcomes are awaited with
 * execUntil, and settle() drains pending work before the final counts, so a late second run would
 * still be counted.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Util/Controls/Ext+Window.hpp"
#include "combine/Sink.hpp"
#include "controls-gallery/Scenes.hpp"
#include "dependencies/WithDependencies.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "StartHere.hpp"
#include "tasks/MainActor.hpp"
#include "ui/ViewController.hpp"
#include "ui/Window.hpp"

namespace vx {
namespace {

using NSWindow::KeyOrClose;
using testing::execUntil;
using testing::settle;
using testing::startHere;

// Ignoring every close event makes close() return false and leaves the window visible.
class RefusingWindow : public ui::Window {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Asserts that the window really became active before the caller continues.
void activate(ui::Window& window) {
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(execUntil([&] { return window.isActiveWindow(); }));
}

// Appends each event to the shared vector; the subscription lasts as long as its cancellable stays
// in bag.
void record(const std::shared_ptr<ui::Window>& window, std::vector<combine::AnyCancellable>& bag,
            std::shared_ptr<std::vector<KeyOrClose>> events) {
    bag.push_back(NSWindow::keyOrClosePublisher(window) | combine::sink([events](KeyOrClose e) { events->push_back(e); }));
}

class WindowEvents : public ::testing::Test {
protected:
    // Every test in this fixture, and in WindowStyle and WaitForClose, which derive from it,
    // starts with the application in place.
    void SetUp() override { testing::qtApplication(); }
};

TEST_F(WindowEvents, ResigningKeyTwiceThenClosingIsReportedInOrderAndOnlyForThatWindow) {
    // The scene returns the events it recorded: two resignedKey events followed by one willClose.
    EXPECT_EQ(gallery::windowEventsScene(testing::qtApplication()),
              (std::vector{KeyOrClose::resignedKey, KeyOrClose::resignedKey, KeyOrClose::willClose}));
}

// Both windows are recorded into one vector, so an empty vector shows that neither the refused
// close nor the hide posted anything.
TEST_F(WindowEvents, ARefusedCloseOrAHidePostsNothing) {
    auto refusing = ui::Window::make<RefusingWindow>();
    auto plain = ui::Window::make();
    std::vector<combine::AnyCancellable> bag;
    auto events = std::make_shared<std::vector<KeyOrClose>>();
    record(refusing, bag, events);
    record(plain, bag, events);
    refusing->show();
    plain->show();
    EXPECT_FALSE(refusing->close());
    plain->hide();
    EXPECT_TRUE(refusing->isVisible());
    EXPECT_TRUE(events->empty());
}

// The sink closes the window again from inside its own willClose handler. closes being 1 shows
// that this nested close posts no second notification, and the outer close() still returns true.
TEST_F(WindowEvents, ClosingFromInsideItsOwnWillClosePostsOnce) {
    auto window = ui::Window::make();
    window->show();
    int closes = 0;
    auto handle = NSWindow::willClosePublisher(window) | combine::sink([&](const notifications::Notification&) {
                      ++closes;
                      window->close();
                  });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window->isVisible());
}

// How the wait ends: which of the close and the cancellation comes first.
// closeThenCancelAtOnce cancels on the main thread right after the close, before the waiting
// task has had a main-queue turn to see it: the close still came first.
enum class Order { closeDuringWait, cancelBeforeClose, closeThenCancel, closeThenCancelAtOnce };

// name becomes the test name suffix. orResignKey picks the wait function. runOnCancel is passed to
// it. expectedRuns is the action count after settle().
struct WaitCase {
    const char* name;
    bool orResignKey;
    Order order;
    bool runOnCancel;
    int expectedRuns;
};

class WaitForClose : public WindowEvents, public ::testing::WithParamInterface<WaitCase> {};

// Forwards to one of the two waits, so one table of cases covers both.
tasks::Task<> waitOn(bool orResignKey, std::shared_ptr<ui::Window> window, NSWindow::Action action, bool runOnCancel) {
    if (orResignKey) co_await NSWindow::waitForResignKeyOrClose(std::move(window), std::move(action), runOnCancel);
    else co_await NSWindow::waitForClose(std::move(window), std::move(action), runOnCancel);
}

TEST_P(WaitForClose, RunsTheActionAtMostOnce) {
    const WaitCase& c = GetParam();
    auto window = ui::Window::make();
    window->show();
    int runs = 0;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // done is handed to startHere; each case waits for it to become true before judging the count.
    auto handle = startHere(waitOn(c.orResignKey, window, [&runs] { ++runs; }, c.runOnCancel), done);
    switch (c.order) {
        case Order::closeDuringWait:
            window->close();
            ASSERT_TRUE(execUntil([&] { return done->load(); }));
            break;
        // Cancelling first runs the action only when runOnCancel is set, giving 0 or 1. The close
        // afterwards must not add a run.
        case Order::cancelBeforeClose:
            handle.cancel();
            // On the main thread the action has run by the time cancel() returns.
            EXPECT_EQ(runs, c.expectedRuns);
            ASSERT_TRUE(execUntil([&] { return done->load(); }));
            window->close();
            break;
        // The wait has already ended on the close, so the later cancel must not run the action a
        // second time, even with runOnCancel set.
        case Order::closeThenCancel:
            window->close();
            ASSERT_TRUE(execUntil([&] { return done->load(); }));
            handle.cancel();
            break;
        // The cancel lands before the task sees the close. The action still runs once with
        // runOnCancel false, because the close came first.
        case Order::closeThenCancelAtOnce:
            window->close();
            handle.cancel();
            ASSERT_TRUE(execUntil([&] { return done->load() && runs > 0; }));
            break;
    }
    settle();
    EXPECT_EQ(runs, c.expectedRuns);
}

// Each order is listed once for waitForClose and once for waitForResignKeyOrClose;
// cancelBeforeClose appears with and without runOnCancel.
INSTANTIATE_TEST_SUITE_P(
    Orders, WaitForClose,
    ::testing::Values(WaitCase{"close", false, Order::closeDuringWait, false, 1},
                      WaitCase{"cancelFirstWithoutRun", false, Order::cancelBeforeClose, false, 0},
                      WaitCase{"cancelFirstWithRun", false, Order::cancelBeforeClose, true, 1},
                      WaitCase{"closeThenCancel", false, Order::closeThenCancel, true, 1},
                      WaitCase{"closeThenCancelAtOnce", false, Order::closeThenCancelAtOnce, false, 1},
                      WaitCase{"keyOrCloseClose", true, Order::closeDuringWait, false, 1},
                      WaitCase{"keyOrCloseCancelWithoutRun", true, Order::cancelBeforeClose, false, 0},
                      WaitCase{"keyOrCloseCancelWithRun", true, Order::cancelBeforeClose, true, 1},
                      WaitCase{"keyOrCloseCloseThenCancel", true, Order::closeThenCancel, true, 1},
                      WaitCase{"keyOrCloseCloseThenCancelAtOnce", true, Order::closeThenCancelAtOnce, false, 1}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// Over 1000 rounds a worker thread cancels while the main thread closes. With runOnCancel true,
// either path could run the action, so exactly one run per round shows that the two never both run
// it.
TEST_F(WindowEvents, AWorkersCancelRacingTheCloseRunsTheActionExactlyOnce) {
    constexpr int kRounds = 1000;
    std::atomic<int> runs{0};
    for (int round = 0; round < kRounds; ++round) {
        auto window = ui::Window::make();
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto handle = startHere(NSWindow::waitForClose(window, [&runs] { runs.fetch_add(1); }, true), done);
        std::atomic<bool> go{false};
        // The spin releases the worker at the same moment the close starts, to make the race as
        // tight as possible.
        std::thread worker([&] {
            while (!go.load()) {
            }
            handle.cancel();
        });
        go.store(true);
        window->close();
        worker.join();
        // runs > round asks for this round's run before the next round starts, and the final count
        // then rules out any extra run.
        ASSERT_TRUE(execUntil([&] { return done->load() && runs.load() > round; })) << "round " << round;
    }
    settle();
    EXPECT_EQ(runs.load(), kRounds);
}

// Activating the other window makes this one resign key, which ends the wait; the later close must
// not run the action again.
TEST_F(WindowEvents, WaitForResignKeyOrCloseEndsOnTheFirstEvent) {
    auto window = ui::Window::make();
    auto other = ui::Window::make();
    activate(*window);
    int runs = 0;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto handle = startHere(NSWindow::waitForResignKeyOrClose(window, [&runs] { ++runs; }, true), done);
    activate(*other);
    ASSERT_TRUE(execUntil([&] { return done->load(); }));
    window->close();
    settle();
    EXPECT_EQ(runs, 1);
}

// The style.

class WindowStyle : public WindowEvents {};

// Adds nothing to ViewController; it only gives the tests a controller whose title they can set.
struct TitledController : ui::ViewController {};

// apply sets the window title from the content controller's title. It clears the title when there
// is no controller, or when the controller has no title.
TEST_F(WindowStyle, TakesTheTitleOfTheContentControllerOrNone) {
    auto bare = ui::Window::make();
    bare->setTitle("old");
    NSWindow::apply(*bare, NSWindow::Style::closeBtnOnly(true));
    EXPECT_EQ(bare->title(), "");

    auto untitled = ui::Window::withContentViewController(std::make_shared<TitledController>());
    untitled->setTitle("old");
    NSWindow::apply(*untitled, NSWindow::Style::closeBtnOnly(true));
    EXPECT_EQ(untitled->title(), "");

    auto controller = std::make_shared<TitledController>();
    controller->setTitle("Settings");
    auto titled = ui::Window::withContentViewController(controller);
    titled->setTitle("old");
    NSWindow::apply(*titled, NSWindow::Style::closeBtnOnly(false));
    EXPECT_EQ(titled->title(), "Settings");
    EXPECT_EQ(controller->window(), titled);
}

// Runs all four pairs of requested and earlier movability. Each must end in the same fixed style
// mask, hidden title and standard buttons, unchanged background colour, and button-less frameless
// flags.
TEST_F(WindowStyle, LeavesAFramelessWindowWithoutButtonsWhateverItWasBefore) {
    for (bool moveable : {true, false}) {
        for (bool before : {true, false}) {
            auto window = ui::Window::make();
            window->setMovable(before);
            window->setMovableByWindowBackground(before);
            window->setBackgroundColor(QColor(10, 20, 30));
            NSWindow::apply(*window, NSWindow::Style::closeBtnOnly(moveable));
            EXPECT_EQ(window->styleMask(), 32771u);
            EXPECT_EQ(window->isMovable(), moveable);
            EXPECT_EQ(window->isMovableByWindowBackground(), moveable);
            EXPECT_EQ(window->titleVisibility(), ui::TitleVisibility::hidden);
            EXPECT_TRUE(window->titlebarAppearsTransparent());
            EXPECT_FALSE(window->showsToolbarButton());
            EXPECT_EQ(window->backgroundColor(), QColor(10, 20, 30));
            for (auto kind : {ui::WindowButtonKind::close, ui::WindowButtonKind::miniaturize, ui::WindowButtonKind::zoom})
                EXPECT_TRUE(window->standardWindowButton(kind)->isHidden());
            EXPECT_TRUE(window->isFrameless());
            const Qt::WindowFlags flags = window->windowFlags();
            EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            // Applying the style a second time must leave the flags exactly as they were after the
            // first time.
            const Qt::WindowFlags once = flags;
            NSWindow::apply(*window, NSWindow::Style::closeBtnOnly(moveable));
            EXPECT_EQ(window->windowFlags(), once);
            EXPECT_EQ(window->isMovable(), moveable);
        }
    }
}

// A borderless window returns no close button before apply; afterwards the button it returns must
// be hidden.
TEST_F(WindowStyle, AButtonTheWindowDoesNotHaveIsSkipped) {
    auto window = ui::Window::make();
    window->setStyleMask(ui::StyleMask::borderless);
    EXPECT_EQ(window->standardWindowButton(ui::WindowButtonKind::close), nullptr);
    NSWindow::apply(*window, NSWindow::Style::closeBtnOnly(true));
    EXPECT_TRUE(window->standardWindowButton(ui::WindowButtonKind::close)->isHidden());
}

// Sends press, move and release straight to the window at (10, 10) and then at that point shifted
// by `by`. The move reports no changed button but LeftButton held.
void drag(ui::Window& window, QPoint by) {
    const QPointF local(10, 10);
    const QPointF global = window.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&window, &release);
}

TEST_F(WindowStyle, ABackgroundDragMovesTheWindowOnlyWhenMoveable) {
    for (bool moveable : {true, false}) {
        auto window = ui::Window::make();
        NSWindow::apply(*window, NSWindow::Style::closeBtnOnly(moveable));
        window->setGeometry(100, 100, 200, 150);
        window->show();
        const QPoint before = window->pos();
        drag(*window, QPoint(30, 40));
        // With a 30, 40 drag, the window moves by exactly that offset only when the style made it
        // moveable.
        EXPECT_EQ(window->pos(), moveable ? before + QPoint(30, 40) : before) << moveable;
    }
}

// Main-actor hand-over.

TEST_F(WindowEvents, RunOnMainActorOnTheMainThreadRunsBeforeReturning) {
    bool ran = false;
    // On the main thread the body runs before runOnMainActor returns, so ran is already true.
    runOnMainActor([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(WindowEvents, RunOnMainActorFromAWorkerReturnsAtOnceAndRunsLaterOnTheMainThread) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    // Starts true, so a false result can only come from the worker's own read after runOnMainActor
    // returned.
    bool ranBeforeReturn = true;
    std::thread worker([&] {
        runOnMainActor([&] {
            onMain = dispatch::isMainThread();
            ran = true;
        });
        ranBeforeReturn = ran.load();
    });
    worker.join();
    EXPECT_FALSE(ranBeforeReturn);
    // The body runs later, once the main loop turns; onMain records that it ran on the main
    // thread.
    ASSERT_TRUE(execUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
}

// Sets featureLevel to level only for the inner closure, then calls runAssumingMainActor inside a
// synchronous block on the global queue; ran takes its return value.
void assumeInsideGlobalSync(int level, bool& ran) {
    deps::withDependencies([&](deps::DependencyValues& values) { ui::featureLevel.set(values, level); },
                           [&] {
                               dispatch::DispatchQueue::global().sync([&] {
                                   ran = runAssumingMainActor([] { return true; });
                               });
                           });
}

// At level 14 the call inside the global queue's sync passes the check. At level 13 the process
// dies with the quoted message. The threadsafe death-test style re-runs the test in a fresh
// process, which matters here because this binary has threads.
TEST_F(WindowEvents, RunAssumingMainActorChecksTheThreadAtLevel14AndTheQueueBelow) {
    bool ran = false;
    assumeInsideGlobalSync(14, ran);
    EXPECT_TRUE(ran);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(assumeInsideGlobalSync(13, ran), "runAssumingMainActor called off the main thread");
}

}  // namespace
}  // namespace vx
