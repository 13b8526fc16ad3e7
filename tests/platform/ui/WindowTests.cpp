/*
 * Tests of the Window widget wrapper: its accessible role and name, frame geometry with a
 * bottom-left origin, resize notifications, standard buttons and style masks, child windows that
 * follow their parent, ordering and activation, and content views and view controllers with their
 * ownership. Effects that arrive through the event loop, such as activation and visibility, are
 * polled with execUntil. Deletions that the window defers are forced with
 * sendPostedEvents(DeferredDelete) before the test checks which widgets are gone.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <thread>

#include "combine/Sink.hpp"
#include "notifications/NotificationCenter.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "ui/ViewController.hpp"
#include "ui/Window.hpp"

namespace vx::ui {
namespace {

using vx::testing::execUntil;

class WindowTest : public ::testing::Test {
protected:
    // Runs before each test, because the widgets the tests make need the application object that
    // vx::testing::qtApplication() provides.
    void SetUp() override { vx::testing::qtApplication(); }
};

// Counts one notification of one window.
struct Counter {
    // The sink lambda captures its own copy of this shared_ptr, so the count it increments stays
    // alive even if the Counter is moved.
    std::shared_ptr<int> count = std::make_shared<int>(0);
    // The subscription lasts as long as this handle is held; a Counter counts only what is posted
    // after it is built.
    combine::AnyCancellable handle;
    Counter(const char* name, const std::shared_ptr<Window>& window)
        : handle(notifications::NotificationCenter::defaultCenter()->publisher(name, window) |
                 combine::sink([c = count](const notifications::Notification&) { ++*c; })) {}
};

// A screen reader is told what a window is and what it is called: a window or a dialog, named by its
// accessible name, else its title, else its untitled name.
TEST_F(WindowTest, AWindowIsAWindowOrADialogNamedByItsTitle) {
    auto window = Window::make();
    window->setUntitledName("Vorta");
    // The interface is queried once and read again after each change, so role and name must be
    // computed when read, not at query time.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(window.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::Window);
    EXPECT_EQ(read->text(QAccessible::Name), "Vorta");
    window->setTitle("Settings");
    // A title takes over from the untitled name; the accessible name set below takes over from
    // both.
    EXPECT_EQ(read->text(QAccessible::Name), "Settings");
    window->setAccessibilityRole(WindowAccessibilityRole::dialog);
    EXPECT_EQ(read->role(), QAccessible::Dialog);
    window->setAccessibleName("Language settings");
    EXPECT_EQ(read->text(QAccessible::Name), "Language settings");
}

// Frame is {x, bottom y, width, height} in global coordinates, while Qt's geometry uses the top
// edge: 400 - 200 gives the top y of 200.
TEST_F(WindowTest, AFrameOriginIsTheBottomLeftCornerInGlobalCoordinates) {
    auto window = Window::make();
    // Borderless, so no title bar or border lies between the frame and the widget geometry.
    window->setStyleMask(StyleMask::borderless);
    window->setFrame(Frame{100, 400, 300, 200});
    EXPECT_EQ(window->geometry(), QRect(100, 200, 300, 200));
    EXPECT_EQ(window->frame(), (Frame{100, 400, 300, 200}));
}

TEST_F(WindowTest, ResizingPostsDidResize) {
    auto window = Window::make();
    window->resize(200, 100);
    window->show();
    // Made after the first resize and show, so only the second resize counts; at least one is
    // expected, not exactly one.
    Counter resizes(WindowNotification::didResize, window);
    window->resize(250, 120);
    EXPECT_GE(*resizes.count, 1);
}

TEST_F(WindowTest, StandardButtonsExistWhenTitledAndHidingOneClearsItsHint) {
    auto window = Window::make();
    ASSERT_NE(window->standardWindowButton(WindowButtonKind::zoom), nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Hiding the zoom button clears only the maximize hint; the close hint stays.
    window->standardWindowButton(WindowButtonKind::zoom)->setHidden(true);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->isFrameless());
    // A borderless window has no standard buttons, so close gives nullptr.
    window->setStyleMask(StyleMask::borderless);
    EXPECT_EQ(window->standardWindowButton(WindowButtonKind::close), nullptr);
    EXPECT_TRUE(window->isFrameless());
}

TEST_F(WindowTest, AChildWindowHasItsParentAsTransientParentAndFollowsItsMoves) {
    auto parent = Window::make();
    auto child = Window::make();
    parent->setGeometry(100, 100, 300, 200);
    child->setGeometry(150, 150, 100, 50);
    parent->show();
    child->show();
    // Both windows are shown first, so each has a windowHandle for the transient-parent check.
    parent->addChildWindow(child);
    EXPECT_EQ(child->windowHandle()->transientParent(), parent->windowHandle());
    EXPECT_EQ(child->parentWindow(), parent);
    const QPoint before = child->pos();
    // The parent moves by (40, -20) and the child must move by the same delta.
    parent->move(parent->pos() + QPoint(40, -20));
    EXPECT_EQ(child->pos(), before + QPoint(40, -20));
    parent->removeChildWindow(child);
    EXPECT_TRUE(parent->childWindows().empty());
    EXPECT_EQ(child->parentWindow(), nullptr);
    // Once removed, the child stays where it was when the parent moves again.
    parent->move(parent->pos() + QPoint(10, 10));
    EXPECT_EQ(child->pos(), before + QPoint(40, -20));
}

TEST_F(WindowTest, OrderFrontShowsWithoutActivatingAndMakeKeyActivates) {
    auto window = Window::make();
    window->orderFront();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isActiveWindow());
    window->makeKeyAndOrderFront();
    // Activation arrives through the window system, so it is polled rather than checked at once.
    EXPECT_TRUE(execUntil([&] { return window->isActiveWindow(); }));
}

class LabelController : public ViewController {
public:
    // Counts loadView calls, to show the view is built only once.
    int loads = 0;

protected:
    // The new label is handed to the controller, which places it in a window or deletes it.
    QWidget* loadView() override {
        ++loads;
        return new QLabel("content");
    }
};

TEST_F(WindowTest, AControllersViewLoadsOnceAndBelongsToTheWindowItIsPlacedIn) {
    auto controller = std::make_shared<LabelController>();
    EXPECT_FALSE(controller->isViewLoaded());
    EXPECT_EQ(controller->window(), nullptr);
    // Set before any window exists; the window takes it as its title.
    controller->setTitle("Title");
    auto window = Window::withContentViewController(controller);
    EXPECT_EQ(controller->loads, 1);
    // The second view() returns the same widget and does not load again.
    EXPECT_EQ(controller->view(), controller->view());
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(controller->window(), window);
    EXPECT_EQ(window->title(), "Title");
    EXPECT_EQ(controller->view()->parent(), window.get());
    // The window goes, and its view with it; the controller sees none.
    window.reset();
    // The window's deletion is deferred, so posted deletes are sent before the controller's view
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller->view(), nullptr);
}

TEST_F(WindowTest, TheContentViewReplacesTheOneBeforeAndHandsItBack) {
    auto window = Window::make();
    window->resize(100, 80);
    window->show();
    auto* first = new QWidget;
    // No content view before, so nothing comes back.
    EXPECT_EQ(window->setContentView(first), nullptr);
    EXPECT_EQ(first->parent(), window.get());
    EXPECT_TRUE(execUntil([&] { return first->isVisible(); }));
    auto* second = new QWidget;
    // The old view comes back unparented and owned by the caller; the unique_ptr deletes it at the
    // end of the test.
    std::unique_ptr<QWidget> before(window->setContentView(second));
    EXPECT_EQ(before.get(), first);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_FALSE(first->isVisible()) << "out of the window at once";
    EXPECT_EQ(second->parent(), window.get());
    // Setting none hands back the second view and leaves the window with no direct child widget.
    std::unique_ptr<QWidget> last(window->setContentView(nullptr));
    EXPECT_EQ(last.get(), second);
    EXPECT_TRUE(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
    window->close();
}

TEST_F(WindowTest, ANewContentControllerLeavesNoViewWithoutAnOwner) {
    auto window = Window::make();
    auto first = std::make_shared<ViewController>();
    // QPointer clears itself when the widget is deleted, so the test can tell what was deleted
    // without touching freed memory.
    QPointer<QWidget> firstView = first->view();
    window->setContentViewController(first);

    // The first controller is held here: its view comes back to it, out of the window.
    auto second = std::make_shared<ViewController>();
    QPointer<QWidget> secondView = second->view();
    window->setContentViewController(second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(firstView);
    EXPECT_EQ(firstView->parent(), nullptr);
    // The controller still holds its view after leaving the window.
    EXPECT_EQ(first->view(), firstView.data());
    first.reset();
    EXPECT_TRUE(firstView.isNull()) << "its controller deletes a view no window took";

    // Nobody else holds the second one: replacing it deletes its view with it.
    second.reset();
    // Only the window held the second controller, so replacing it deletes that controller and its
    // view.
    window->setContentViewController(std::make_shared<ViewController>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(secondView.isNull());

    // A view put in without a controller was the window's own.
    QPointer<QWidget> plain = new QWidget;
    window->setContentView(plain);
    window->setContentViewController(std::make_shared<ViewController>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A plain content view belonged to the window and is deleted when a controller replaces it.
    EXPECT_TRUE(plain.isNull());
}

TEST_F(WindowTest, TheLastOwnerMayLetGoOnAWorker) {
    auto window = Window::make();
    QPointer<QWidget> watched = window.get();
    // The window is moved into the lambda, so the worker drops the last reference.
    std::thread worker([w = std::move(window)]() mutable { w.reset(); });
    worker.join();
    // The widget is expected to be gone once events run on this thread, so the test polls until
    // the QPointer clears.
    EXPECT_TRUE(execUntil([&] { return watched.isNull(); }));
}

}  // namespace
}  // namespace vx::ui
