#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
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
    ~ButtonWindow() { window->close(); }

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

}  // namespace
}  // namespace vx::ui
