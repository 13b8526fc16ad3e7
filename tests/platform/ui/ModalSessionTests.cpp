#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "dispatch/DispatchQueue.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/Application.hpp"
#include "ui/Window.hpp"

namespace vx::ui {
namespace {

using testing::execUntil;

// A shown window with one button that counts its clicks.
struct ButtonWindow {
    std::shared_ptr<Window> window = Window::make();
    QPushButton* button = new QPushButton("press");
    int clicks = 0;
    int keys = 0;  // key presses that reached the window

    ButtonWindow(int x, int y) {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        // The button passes a letter key on to the window.
        counter.keys = &keys;
        window->installEventFilter(&counter);
        window->setGeometry(x, y, 160, 80);
        window->show();
    }
    ~ButtonWindow() {
        if (window) window->close();
    }

    // Through the native window, as a real click comes, not straight to the widget.
    void click() {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window.get(), button->rect().center()));
    }
    void type() { QTest::keyClick(window->windowHandle(), Qt::Key_A); }

    struct KeyCounter : QObject {
        int* keys = nullptr;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) ++*keys;
            return false;
        }
    } counter;
};

// The application takes input again and its main queue serves: `other` gets one more click and key.
void expectResponsive(ButtonWindow& other) {
    const int clicks = other.clicks;
    const int keys = other.keys;
    other.click();
    other.type();
    EXPECT_EQ(other.clicks, clicks + 1);
    EXPECT_EQ(other.keys, keys + 1);
    bool served = false;
    dispatch::DispatchQueue::main().async([&] { served = true; });
    EXPECT_TRUE(execUntil([&] { return served; }));
}

class ModalSession : public ::testing::Test {
protected:
    void SetUp() override { app = &testing::qtApplication(); }
    void TearDown() override {
        while (app->modalSessionCount() > 0) app->stopModal();
    }
    Application* app = nullptr;
};

TEST_F(ModalSession, SharedIsTheProgramsApplication) { EXPECT_EQ(&Application::shared(), app); }

TEST_F(ModalSession, BlocksOtherWindowsButNotTheModalOneItsChildrenOrThoseThatWorkWhenModal) {
    ButtonWindow other(10, 10), panel(200, 10), modal(400, 10), child(400, 200);
    panel.window->setWorksWhenModal(true);
    modal.window->addChildWindow(child.window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other.window.get()));

    app->runModal(modal.window);
    EXPECT_EQ(app->modalWindow(), modal.window);
    EXPECT_EQ(app->modalSessionCount(), 1u);
    EXPECT_TRUE(modal.window->isVisible());
    EXPECT_TRUE(execUntil([&] { return modal.window->isActiveWindow(); }));

    other.click();
    other.type();
    panel.click();
    modal.click();
    child.click();
    EXPECT_EQ(other.clicks, 0);
    EXPECT_EQ(panel.clicks, 1);
    EXPECT_EQ(modal.clicks, 1);
    EXPECT_EQ(child.clicks, 1);

    app->stopModal();
    EXPECT_EQ(app->modalWindow(), nullptr);
    other.click();
    EXPECT_EQ(other.clicks, 1);
}

TEST_F(ModalSession, ReturnsAtOnceAndTheLoopGoesOnServingTheMainQueueAndTimers) {
    ButtonWindow modal(10, 10);
    bool item = false, timer = false;
    dispatch::DispatchQueue::main().async([&] { app->runModal(modal.window); });
    dispatch::DispatchQueue::main().async([&] { item = true; });
    QTimer::singleShot(10, [&] { timer = true; });
    EXPECT_TRUE(execUntil([&] { return item && timer; }));
    EXPECT_EQ(app->modalWindow(), modal.window);
}

TEST_F(ModalSession, SessionsNestAndStopEndsTheInnermost) {
    ButtonWindow outer(10, 10), inner(200, 10);
    app->stopModal();  // none running: nothing
    app->runModal(outer.window);
    app->runModal(inner.window);
    outer.click();
    inner.click();
    EXPECT_EQ(outer.clicks, 0);
    EXPECT_EQ(inner.clicks, 1);
    app->stopModal();
    EXPECT_EQ(app->modalWindow(), outer.window);
    outer.click();
    inner.click();
    EXPECT_EQ(outer.clicks, 1);
    EXPECT_EQ(inner.clicks, 1);
}

TEST_F(ModalSession, ABlockedWindowThatIsActivatedHandsActivationBack) {
    ButtonWindow other(10, 10), modal(200, 10);
    app->runModal(modal.window);
    ASSERT_TRUE(execUntil([&] { return modal.window->isActiveWindow(); }));
    bool otherWasActive = false;
    auto watch = QObject::connect(qApp, &QApplication::focusChanged, [&] {
        otherWasActive = otherWasActive || other.window->isActiveWindow();
    });
    other.window->activateWindow();
    EXPECT_TRUE(execUntil([&] { return otherWasActive && modal.window->isActiveWindow(); }));
    QObject::disconnect(watch);
}

TEST_F(ModalSession, ASessionWhoseWindowIsDestroyedEnds) {
    ButtonWindow other(10, 10);
    {
        auto modal = Window::make();
        app->runModal(modal);
        EXPECT_EQ(app->modalSessionCount(), 1u);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->modalSessionCount(), 0u);
    other.click();
    EXPECT_EQ(other.clicks, 1);
}

// Sessions end by their own window, not by their place in the stack: a window closed or stopped
// beneath another takes its session away and leaves the others as they were.
TEST_F(ModalSession, AWindowClosedOrStoppedBeneathAnotherEndsOnlyItsOwnSession) {
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "stopped");
        ButtonWindow other(10, 10), outer(200, 10), middle(400, 10), inner(600, 10);
        app->runModal(outer.window);
        app->runModal(middle.window);
        app->runModal(inner.window);
        if (closed) {
            middle.window->close();
        } else {
            app->stopModal(*middle.window);
        }
        EXPECT_EQ(app->modalSessionCount(), 2u);
        EXPECT_EQ(app->modalWindow(), inner.window);
        inner.click();
        inner.type();
        outer.click();
        other.click();
        EXPECT_EQ(inner.clicks, 1);
        EXPECT_EQ(inner.keys, 1);
        EXPECT_EQ(outer.clicks + other.clicks, 0);
        // Then the outer one, beneath: the inner one still decides.
        if (closed) {
            outer.window->close();
        } else {
            app->stopModal(*outer.window);
        }
        EXPECT_EQ(app->modalWindow(), inner.window);
        app->stopModal(*inner.window);
        app->stopModal(*inner.window);  // no longer in a session: nothing
        EXPECT_EQ(app->modalSessionCount(), 0u);
        other.click();
        EXPECT_EQ(other.clicks, 1);
    }
}

// Whatever ends the sessions and in whatever order, the application ends up taking input again
// and its loop serving the main queue; until then the innermost remaining session decides.
TEST_F(ModalSession, ThreeNestedSessionsEndedInEveryOrderByStopCloseOrDestructionLeaveTheApplicationResponsive) {
    enum class End { stop, close, destroy };
    for (const End how : {End::stop, End::close, End::destroy}) {
        std::array<int, 3> order{0, 1, 2};
        do {
            SCOPED_TRACE(::testing::Message() << "end " << int(how) << " order " << order[0] << order[1] << order[2]);
            ButtonWindow other(10, 10);
            std::array<std::unique_ptr<ButtonWindow>, 3> modals;
            for (int i = 0; i < 3; ++i) {
                modals[i] = std::make_unique<ButtonWindow>(200 + 200 * i, 10);
                app->runModal(modals[i]->window);
            }
            std::array<bool, 3> running{true, true, true};
            for (const int which : order) {
                auto& window = modals[which]->window;
                switch (how) {
                    case End::stop: app->stopModal(*window); break;
                    case End::close: window->close(); break;
                    case End::destroy:
                        window.reset();
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                        break;
                }
                running[which] = false;
                const auto innermost = std::find(running.rbegin(), running.rend(), true);
                const int decides = innermost == running.rend() ? -1 : int(running.rend() - innermost) - 1;
                EXPECT_EQ(app->modalSessionCount(), std::size_t(std::count(running.begin(), running.end(), true)));
                EXPECT_EQ(app->modalWindow(), decides < 0 ? nullptr : modals[decides]->window);
                for (int i = 0; i < 3; ++i) {
                    if (!running[i] && how != End::stop) continue;  // gone or hidden
                    const int before = modals[i]->clicks;
                    modals[i]->click();
                    EXPECT_EQ(modals[i]->clicks - before, decides < 0 || i == decides ? 1 : 0) << "window " << i;
                }
            }
            expectResponsive(other);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// What ends a session may run anywhere the application runs code: a click in a window that
// works when modal, a timer, a main-queue item, a loop nested in one of those.
TEST_F(ModalSession, SessionsEndFromAnotherWindowATimerTheMainQueueOrANestedLoop) {
    ButtonWindow other(10, 10), panel(200, 10), outer(400, 10), inner(600, 10);
    panel.window->setWorksWhenModal(true);
    QObject::connect(panel.button, &QPushButton::clicked, [&] { app->stopModal(*outer.window); });
    app->runModal(outer.window);
    app->runModal(inner.window);
    panel.click();  // the outer one, beneath, from another window
    EXPECT_EQ(app->modalSessionCount(), 1u);
    EXPECT_EQ(app->modalWindow(), inner.window);

    app->runModal(outer.window);
    bool nestedReturned = false;
    // Started by a timer: a loop nested in a main-queue item would hold the (serial) main queue.
    QTimer::singleShot(0, [&] {
        QEventLoop nested;
        QTimer::singleShot(0, [&] { app->stopModal(*inner.window); });
        dispatch::DispatchQueue::main().async([&] { app->stopModal(); });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (app->modalSessionCount() == 0) nested.quit();
        });
        poll.start(1);
        nested.exec();
        nestedReturned = true;
    });
    EXPECT_TRUE(execUntil([&] { return nestedReturned; }));
    EXPECT_EQ(app->modalSessionCount(), 0u);
    other.click();
    EXPECT_EQ(other.clicks, 1);
}

// A window with no session, or one whose session is over, stops nothing.
TEST_F(ModalSession, StoppingAWindowThatIsNotModalEndsNoSession) {
    ButtonWindow other(10, 10), modal(200, 10);
    app->stopModal(*other.window);
    app->runModal(modal.window);
    app->stopModal(*other.window);
    EXPECT_EQ(app->modalWindow(), modal.window);
    other.click();
    EXPECT_EQ(other.clicks, 0);
    // The same window twice: both sessions end when it closes.
    app->runModal(modal.window);
    EXPECT_EQ(app->modalSessionCount(), 2u);
    modal.window->close();
    EXPECT_EQ(app->modalSessionCount(), 0u);
    other.click();
    EXPECT_EQ(other.clicks, 1);
}

// A modal window hidden instead of stopped shows nothing to answer: its session blocks nothing
// while it is hidden (the innermost shown one decides), and again once the window is shown.
TEST_F(ModalSession, AModalWindowHiddenInsteadOfStoppedBlocksNothingWhileHidden) {
    ButtonWindow other(10, 10), outer(200, 10), inner(400, 10);
    app->runModal(outer.window);
    app->runModal(inner.window);
    inner.window->hide();
    EXPECT_EQ(app->modalSessionCount(), 2u);
    other.click();
    outer.click();
    EXPECT_EQ(other.clicks, 0);
    EXPECT_EQ(outer.clicks, 1);
    outer.window->hide();
    expectResponsive(other);
    inner.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inner.window.get()));
    other.click();
    inner.click();
    EXPECT_EQ(other.clicks, 1);
    EXPECT_EQ(inner.clicks, 1);
}

}  // namespace
}  // namespace vx::ui
